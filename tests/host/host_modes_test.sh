#!/bin/sh
# The terminal host's modes as a user meets them: -e TEXT, FILE, standard input without prompts,
# exit statuses, `quit`, growth of a small block with the command run again, and Ctrl+C
# (SIGINT) that stops the running command without killing the process.
# Usage: host_modes_test.sh PATH_TO_ZR
zr=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# check NAME EXPECTED_STATUS EXPECTED_STDOUT EXPECTED_STDERR -- command... (stdin from $dir/in)
check() {
  name=$1 status=$2 out=$3 err=$4
  shift 5
  "$@" <"$dir/in" >"$dir/out" 2>"$dir/err"
  got=$?
  printf '%s' "$out" >"$dir/out.want"
  printf '%s' "$err" >"$dir/err.want"
  if [ "$got" -ne "$status" ]; then
    echo "FAIL $name: exit status $got, expected $status"
    failures=$((failures + 1))
  fi
  if ! cmp -s "$dir/out" "$dir/out.want"; then
    echo "FAIL $name: standard output differs (- expected, + got):"
    diff -u "$dir/out.want" "$dir/out" | tail -n +3
    failures=$((failures + 1))
  fi
  if ! cmp -s "$dir/err" "$dir/err.want"; then
    echo "FAIL $name: standard error differs (- expected, + got):"
    diff -u "$dir/err.want" "$dir/err" | tail -n +3
    failures=$((failures + 1))
  fi
}

nl='
'
: >"$dir/in"
check e_mode 0 "x =${nl}         3${nl}" "" -- "$zr" -e "x = 1 + 2"
check e_error 1 "" "Undefined function 'q'${nl}" -- "$zr" -e "y = q + 1"
check e_nothing 0 "" "" -- "$zr" -e ""
check e_twice 2 "" "zr: only one -e or FILE may be given${nl}Try 'zr --help'.${nl}" -- "$zr" -e 1 -e 2
check e_missing_text 2 "" "zr: missing text after -e${nl}Try 'zr --help'.${nl}" -- "$zr" -e
check e_quit 0 "         1${nl}" "" -- "$zr" -e "disp(1); quit; disp(2)"
check e_error_then_quit 1 "" "Undefined function 'q'${nl}" -- "$zr" -e "q; quit"

printf 'a = 2;\nb = a + 3\nc = zz\nd = b - 1\n' >"$dir/script.krn"
check file_mode 1 "b =${nl}         5${nl}" "Undefined function 'zz' (3)${nl}" -- "$zr" "$dir/script.krn"
printf 'z = f(2)\nfunction y = f(x)\n  y = x + 1;\n' >"$dir/fun.krn"
check file_function 0 "z =${nl}         3${nl}" "" -- "$zr" "$dir/fun.krn"
printf 'disp(1)\nquit\ndisp(2)\n' >"$dir/quit.krn"
check file_quit 0 "         1${nl}" "" -- "$zr" "$dir/quit.krn"
check file_missing 2 "" "zr: cannot read $dir/none.krn: No such file or directory${nl}" -- "$zr" "$dir/none.krn"

# Standard input that is not a terminal: each line is a command line, no prompts, status 0
# even after an error; a line read by running code is input, not a command.
printf 'a = 2;\nb = a + 3\nc = zz\nd = b - 1\nx = fgetl(0)\nthis is input\n' >"$dir/in"
check stdin_lines 0 "b =${nl}         5${nl}d =${nl}         4${nl}x =${nl}this is input${nl}" \
  "Undefined function 'zz'${nl}" -- "$zr"
# A plot followed by a console read: the line is handed over and the rest runs (drawing does
# not stand in for the "input wanted" answer); the digest of what was typed is that of its bytes.
printf 'plot(1:3); x = fgetl(0), disp(2)\nhello\ndisp(3)\n' >"$dir/in"
check plot_then_read 0 "x =${nl}hello${nl}         2${nl}         3${nl}" "" -- "$zr"
printf '5\n' >"$dir/in"
check plot_then_scan 0 "x =${nl}         5${nl}         2${nl}" "" -- "$zr" -e "plot(1:3); x = fscanf('%d'), disp(2)"
printf 'abc\n' >"$dir/in"
check plot_then_digest 0 "h =${nl}0bee89b07a248e27c83fc3d5951213c1${nl}         1${nl}" "" -- \
  "$zr" -e "plot(1:3); h = md5(0), disp(1)"
printf 'first line\nlast' >"$dir/in"
check e_reads_stdin 0 "x =${nl}first line${nl}y =${nl}last${nl}z =${nl} ''${nl}" "" -- \
  "$zr" -e "x = fgetl(0), y = fgetl(0), z = fgetl(0)"
: >"$dir/in"

# A string literal longer than its length word can count is the compiler's error with its place,
# not a lack of memory.
# A line of n letters a, quoted as a literal.
literal() { awk -v n="$1" 'BEGIN { s = "a"; while (length(s) < n) s = s s; print "'"'"'" substr(s, 1, n) "'"'"'" }'; }
{ echo "x = 1;"; echo "y = $(literal 65536);"; } >"$dir/long.krn"
check long_literal 1 "" "String literal longer than 65535 characters (2)${nl}" -- "$zr" "$dir/long.krn"
{ echo "y = $(literal 65535);"; echo "disp(length(y))"; } >"$dir/longest.krn"
check longest_literal 0 "     65535${nl}" "" -- "$zr" "$dir/longest.krn"

# Growth: an array too large for the smallest block grows it for later commands, but the script
# is not run again (its statements would run twice): the error stands, status 1, and the user is
# told that the command can be entered again.
printf 'z = sum(ones(1, 3000))\n' >"$dir/large.krn"
"$zr" --mem 64K --maxmem 16M "$dir/large.krn" >"$dir/out" 2>"$dir/err"
got=$?
if [ "$got" -ne 1 ] || [ -s "$dir/out" ] || [ "$(head -n 1 "$dir/err")" != "Data stack overflow 'ones'" ] ||
  [ "$(sed -n 2p "$dir/err")" != "ZR memory expanded to 114 KB" ] ||
  [ "$(tail -n 1 "$dir/err")" != "zr: the block has grown: the command can be entered again" ]; then
  echo "FAIL growth_no_rerun: status $got, output:"; cat "$dir/out" "$dir/err"
  failures=$((failures + 1))
fi
# ... and when the block may not grow at all, only the error and the limit are shown.
"$zr" --mem 64K --maxmem 64K "$dir/large.krn" >"$dir/out" 2>"$dir/err"
got=$?
if [ "$got" -ne 1 ] || [ -s "$dir/out" ] || [ "$(head -n 1 "$dir/err")" != "Data stack overflow 'ones'" ] ||
  grep -q "ZR memory expanded" "$dir/err"; then
  echo "FAIL growth_refused: status $got, output:"; cat "$dir/out" "$dir/err"
  failures=$((failures + 1))
fi
# A recursion without end is a stack overflow: nothing is said about memory after it.
printf 'z = f(3)\nfunction y = f(n)\n  y = f(n + 1);\n' >"$dir/deep.krn"
"$zr" --mem 1M --maxmem 16M "$dir/deep.krn" >"$dir/out" 2>"$dir/err"
got=$?
if [ "$got" -ne 1 ] || [ "$(head -n 1 "$dir/err")" != "Stack overflow (_cli/f;3)" ] || grep -q "memory" "$dir/err"; then
  echo "FAIL recursion_without_end: status $got, output:"; cat "$dir/out" "$dir/err"
  failures=$((failures + 1))
fi

# A Lisp result that does not fit the block is an error, never a shortened string.
printf "experimentalcommand('lisp');\nlisp(20000000);\ns = lisp('(make-string 2000000)')\n" >"$dir/lisp.krn"
"$zr" --mem 8M --maxmem 8M "$dir/lisp.krn" >"$dir/out" 2>"$dir/err"
got=$?
if [ "$got" -ne 1 ] || [ -s "$dir/out" ] || [ "$(head -n 1 "$dir/err")" != "Lisp output does not fit in the result string (3)" ]; then
  echo "FAIL lisp_output_too_long: status $got, output:"; cat "$dir/out" "$dir/err"
  failures=$((failures + 1))
fi

# A run that stops in the debugger (dbhalt, a breakpoint) with no terminal to go on at is left
# suspended: zr says where, that the rest was not run, and ends with status 1. With -i the
# session goes on in the debugger with the commands of standard input.
left="with no terminal to debug at: the run was left suspended there and the rest of it was not run"
printf 'p = 1;\ndbhalt;\np = 2;\ndisp(p);\n' >"$dir/sc4.krn"
check file_suspended 1 "" "zr: stopped in the debugger at $dir/sc4.krn;2 $left${nl}" -- "$zr" "$dir/sc4.krn"
check e_suspended 1 "" "zr: stopped in the debugger at -e;1 $left${nl}" -- "$zr" -e "x = 1; dbhalt; disp(x)"
printf 'function s = longloop(n)\n  s = 0;\n  k = 0;\n  while k < n\n    k = k + 1;\n    s = s + sqrt(k);\n  end\n  s = s + 0;\n' >"$dir/lp.krl"
in_dir() { (cd "$dir" && "$@"); }
stop="use lp; dbstop('longloop'); disp(longloop(3)); disp('done')"
check e_breakpoint 1 "" "<longloop:2>   s = 0;${nl}zr: stopped in the debugger at lp/longloop;2 $left${nl}" -- \
  in_dir "$zr" -e "$stop"
printf 'dbcont\n' >"$dir/in"
check e_breakpoint_interactive 0 "    4.1463${nl}done${nl}" "<longloop:2>   s = 0;${nl}" -- in_dir "$zr" -i -e "$stop"
printf 'p\ndbcont\n' >"$dir/in"
check file_suspended_interactive 0 "p =${nl}         1${nl}         2${nl}" "" -- "$zr" -i "$dir/sc4.krn"
: >"$dir/in"

# Documents: FILE ending in .zr opens a document and makes its figure; with -i the command loop
# goes on afterwards (console commands run in the console, the document's instance stays open).
printf 'variables a\ninit a = start\nfunctions {@\nfunction a = start\n  a = 3;\nfunction show(a)\n  disp(a)\n@}\nfigure "F"\ndraw show(a)\n' >"$dir/doc.zr"
printf 'b = 2 * 21\n' >"$dir/in"
check document_interactive 0 "         3${nl}b =${nl}        42${nl}" "" -- "$zr" -i "$dir/doc.zr"
check document_alone 0 "         3${nl}" "" -- "$zr" "$dir/doc.zr"
check e_interactive 0 "x =${nl}         1${nl}b =${nl}        42${nl}" "" -- "$zr" -i -e "x = 1"
printf '%%ZR doc.zr\n\na = 8;\n' >"$dir/saved.zrd"
: >"$dir/in"
check data_file_beside_its_document 0 "         8${nl}" "" -- "$zr" "$dir/saved.zrd"
check document_missing 2 "" "zr: cannot read $dir/none.zr: No such file or directory${nl}" -- "$zr" "$dir/none.zr"

# A script's functions keep their text for the commands typed after it with -i: the stop line
# shows the line's text and the listing its lines, numbered from the script's start, also while
# suspended.
printf 'x = 1;\nfunction y = tri(n)\n  y = 0;\n  for k = 1:n\n    y = y + k;\n  end\nendfunction\n' >"$dir/tri.krn"
printf "dbstop('tri', 5)\nr = tri(2)\ndbtype\ndbclear\necho('tri', 'on', 1)\ndbcont\n" >"$dir/in"
check script_functions_debugged 0 \
  "$(printf '     2 function y = tri(n)\n     3   y = 0;\n     4   for k = 1:n\n>#   5     y = y + k;\n     6   end\n     7 endfunction\ntri                 6   end\ntri                 5     y = y + k;\ntri                 6   end\nr =\n         3')${nl}" \
  "<tri:5>     y = y + k;${nl}" -- "$zr" -i "$dir/tri.krn"
: >"$dir/in"

# Ctrl+C: SIGINT stops the running command through the engine's cancel path; the process lives
# on to report it ("Execution halted", nothing on standard output) and exits with status 1.
# A signal that arrives before the command starts is forgotten with the command line before it,
# so on a slow machine the signal is repeated until the process has stopped.
interrupted() {
  name=$1
  "$zr" -e "$2" >"$dir/out" 2>"$dir/err" &
  pid=$!
  tries=0
  while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 60 ]; do
    sleep 1
    kill -INT "$pid" 2>/dev/null
    tries=$((tries + 1))
  done
  wait "$pid"
  got=$?
  if [ "$got" -ne 1 ] || [ -s "$dir/out" ] || [ "$(cat "$dir/err")" != "Execution halted" ]; then
    echo "FAIL $name: status $got, output:"; cat "$dir/out" "$dir/err"
    failures=$((failures + 1))
  fi
}
interrupted cancel "while true, end"
# With dbstop('-interrupt') the cancel suspends the loop, however long its body; with no terminal
# to debug at the run is then left suspended, which is said like an error (status 1).
long_body="k = 0; while true, k = k + 1; s = sqrt(k) + sin(k) * cos(k) + exp(-k) + abs(k) + floor(k / 2) + ceil(k / 3) + round(k / 5); end"
"$zr" -e "dbstop('-interrupt'); $long_body" >"$dir/out" 2>"$dir/err" &
pid=$!
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 30 ]; do
  sleep 1
  kill -INT "$pid" 2>/dev/null
  tries=$((tries + 1))
done
kill -KILL "$pid" 2>/dev/null # a cancel that was lost
wait "$pid"
got=$?
if [ "$got" -ne 1 ] || [ "$tries" -gt 10 ] || [ -s "$dir/out" ] ||
  [ "$(tail -n 1 "$dir/err")" != "zr: stopped in the debugger at -e;1 $left" ]; then
  echo "FAIL cancel_into_debugger: status $got after $tries tries, output:"; cat "$dir/out" "$dir/err"
  failures=$((failures + 1))
fi
# During a long built-in: the built-in runs to its end, then the line stops there (the
# assignment and the commands after it do not run). The inverse must outlast the first second
# even with the dense kernels compiled optimised, as they are in every build.
interrupted cancel_in_builtin "B = inv(rand(2000)); disp(7)"

[ "$failures" -eq 0 ] && echo "all host mode checks passed"
exit "$failures"
