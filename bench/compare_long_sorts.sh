#!/bin/sh
# Long sorts and unique of real doubles in a terminal session as a user has one, through two
# builds of `zr` in one run (interleaved rounds, so that both meet the same load): a session at
# the defaults holding r = rand(1, 5e7) (its first command entered again after the block has
# grown), sessions whose block starts at its largest (--mem 2047M), and sort and unique of
# ordinary lengths (10^3 to 10^6, repeated so that each line takes a measurable time). Prints
# each command's time in seconds per round and build, then the median per build.
# Usage: bench/compare_long_sorts.sh OLD_ZR NEW_ZR [ROUNDS]
old=${1:?usage: $0 OLD_ZR NEW_ZR [ROUNDS]}
new=${2:?usage: $0 OLD_ZR NEW_ZR [ROUNDS]}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM

# t "label" "command": the command timed, its label and time written as one line.
t() {
  label=$(printf '%s' "$1" | sed "s/'/''/g")
  printf "tic; %s; t = toc; fprintf('%%s\\\\t%%.4f\\\\n', '%s', t);\n" "$2" "$label"
}

{
  echo "r = rand(1, 5e7);"
  echo "r = rand(1, 5e7);"
  t "sort(r(1:1e7))" "n = numel(sort(r(1:1e7)));"
  t "sort(r)" "n = numel(sort(r));"
  t "sort(r, 'descend')" "n = numel(sort(r, 'descend'));"
  t "[s, i] = sort(r(1:1e7))" "[s, i] = sort(r(1:1e7)); clear s i"
  t "[s, i] = sort(r(1:2.5e7))" "[s, i] = sort(r(1:2.5e7)); clear s i"
  t "unique(r(1:1e7))" "n = numel(unique(r(1:1e7)));"
  t "unique(r)" "n = numel(unique(r));"
  t "[u, i] = unique(r(1:2.5e7))" "[u, i] = unique(r(1:2.5e7)); clear u i"
} >"$work/session.krn"
for n in 4.9e7 5e7; do
  {
    echo "x = rand(1, $n);"
    t "--mem 2047M sort(x), $n" "n = numel(sort(x));"
    t "--mem 2047M sort(x, 'descend'), $n" "n = numel(sort(x, 'descend'));"
  } >"$work/largest-$n.krn"
done
{
  echo "x = rand(1, 2.5e7);"
  t "--mem 2047M [s, i] = sort(x), 2.5e7" "[s, i] = sort(x); clear s i"
} >"$work/largest-positions.krn"
{
  for n in 1e3 1e4 1e5 1e6; do
    reps=$(awk -v n="$n" 'BEGIN { printf "%d", 2e7 / n }')
    echo "x = rand(1, $n); y = floor(x * 100);"
    t "sort(x) x $reps, $n" "for k = 1:$reps, s = sort(x); end"
    t "[s, i] = sort(x) x $reps, $n" "for k = 1:$reps, [s, i] = sort(x); end"
    t "unique(y) x $reps, $n" "for k = 1:$reps, u = unique(y); end"
  done
} >"$work/ordinary.krn"

for round in $(seq "$rounds"); do
  for build in old new; do
    eval zr=\$$build
    {
      "$zr" <"$work/session.krn"
      "$zr" --mem 2047M <"$work/largest-4.9e7.krn"
      "$zr" --mem 2047M <"$work/largest-5e7.krn"
      "$zr" --mem 2047M <"$work/largest-positions.krn"
      "$zr" <"$work/ordinary.krn"
    } 2>/dev/null | awk -F'\t' -v b="$build" -v r="$round" 'NF == 2 { print b "\t" r "\t" $1 "\t" $2 }'
  done
done | tee "$work/all"
echo "median of $rounds rounds (seconds): old, new, new / old"
awk -F'\t' '
  { key = $3; if (!(key in seen)) { seen[key] = 1; order[++count] = key }
    v[$1, key, ++c[$1, key]] = $4 }
  function median(b, key,   n, i, j, a, tmp) {
    n = c[b, key]; for (i = 1; i <= n; i++) a[i] = v[b, key, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { tmp = a[i]; a[i] = a[j]; a[j] = tmp }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  END { for (k = 1; k <= count; k++) { o = median("old", order[k]); m = median("new", order[k])
          printf "%-44s %9.3f %9.3f %6.2f\n", order[k], o, m, (o > 0 ? m / o : 0) } }' "$work/all"
