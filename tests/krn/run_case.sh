#!/bin/sh
# Runs one language-level case through the terminal host and compares what it shows.
# Usage: run_case.sh PATH_TO_ZR CASES_DIR/NAME [piped]
#        run_case.sh PATH_TO_ZR DOCUMENTS_DIR/NAME.zr|NAME.zrd document
# NAME.krn is run as `zr NAME.krn` (one command line) in the cases directory, with NAME.stdin as standard input when it
# exists (else nothing); with "piped", NAME.krn is itself the standard input of `zr`, which reads
# it command by command as it would read what is typed. Standard output must equal NAME.out,
# standard error NAME.err (empty when absent), and the exit status the number in NAME.status (0
# when absent). Any difference is printed as a unified diff (- expected, + got).
zr=$1
case=$2
mode=${3:-file}
# A document or data file is opened by its own name; the expected results are NAME.out and so on.
# With NAME.stdin it is opened with -i, and the lines of NAME.stdin are the commands typed after.
file=
interactive=
if [ "$mode" = document ]; then
  file=$(basename "$case")
  case=${case%.*}
  [ -f "$case.stdin" ] && interactive=-i
fi
name=$(basename "$case")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=/dev/null
[ -f "$case.stdin" ] && input="$case.stdin"
# From the cases' directory, so that libraries (NAME.krl) beside the cases are found on the
# default search path ".".
if [ "$mode" = piped ]; then
  (cd "$(dirname "$case")" && "$zr") <"$case.krn" >"$work/out" 2>"$work/err"
elif [ "$mode" = document ]; then
  (cd "$(dirname "$case")" && "$zr" $interactive "$file") <"$input" >"$work/out" 2>"$work/err"
else
  (cd "$(dirname "$case")" && "$zr" "$case.krn") <"$input" >"$work/out" 2>"$work/err"
fi
status=$?

want_status=0
[ -f "$case.status" ] && want_status=$(cat "$case.status")
: >"$work/empty"
want_out="$case.out"
[ -f "$want_out" ] || want_out="$work/empty"
want_err="$case.err"
[ -f "$want_err" ] || want_err="$work/empty"

failed=0
if ! cmp -s "$want_out" "$work/out"; then
  echo "$name: standard output differs (- expected, + got):"
  diff -u "$want_out" "$work/out" | tail -n +3
  failed=1
fi
if ! cmp -s "$want_err" "$work/err"; then
  echo "$name: standard error differs (- expected, + got):"
  diff -u "$want_err" "$work/err" | tail -n +3
  failed=1
fi
if [ "$status" -ne "$want_status" ]; then
  echo "$name: exit status $status, expected $want_status"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$name: ok"
exit "$failed"
