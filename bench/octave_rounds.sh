# Shared steps of the compare_*.sh scripts that time a ZR benchmark executable and the same
# commands in Octave in interleaved rounds. Sourced after the caller has set build (the build
# directory), rounds and filter; it checks for Octave, makes and enters a scratch directory
# (removed on exit) and starts octave_round.m with timed(f, n) and report(name, f, n), which print
# "name milliseconds" (the median of n runs). Then:
#   run_rounds EXECUTABLE runs the rounds: the benchmarks of EXECUTABLE that match filter (each
#                         the median of 3 repetitions), then octave_round.m with one BLAS thread;
#                         then zr.med and octave.med hold "name milliseconds", the medians of
#                         the rounds
#   print_ratios WIDTH    prints for each of ZR's commands its median, Octave's and their ratio
#                         (ZR / Octave; below 1: ZR is faster), the names in WIDTH columns
# With clock=cpu set by the caller both sides report processor time instead of elapsed time (ZR's
# CPU column, Octave's cputime): on a machine shared with other jobs elapsed time mostly measures
# the wait for a core.
command -v octave-cli >/dev/null 2>&1 || { echo "octave-cli not found"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
cd "$out" || exit 1
if [ "${clock:-}" = cpu ]; then
  zrcol=4 octclock='t0 = cputime; f(); t(k) = cputime - t0;'
else
  zrcol=2 octclock='tic; f(); t(k) = toc;'
fi
cat >octave_round.m <<EOF
1;
function t = timed(f, n)
  t = zeros(1, n);
  for k = 1:n, $octclock end
  t = median(t);
end
EOF
cat >>octave_round.m <<'EOF'
function report(name, f, n)
  printf("%s %.4f\n", name, 1e3 * timed(f, n));
end
EOF
medians() { sort -k1,1 -k2,2g "$1" | awk '
  { v[$1] = v[$1] " " $2; c[$1]++ }
  END { for (k in v) { split(substr(v[k], 2), a, " "); m = int((c[k] + 1) / 2); print k, a[m] } }'; }
run_rounds() {
  i=1
  while [ "$i" -le "$rounds" ]; do
    "$build/bench/$1" --benchmark_filter="$filter" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>/dev/null |
      awk -v col="$zrcol" '$(col + 1) == "ms" && $1 ~ /_median$/ { sub(/_median$/, "", $1); print $1, $col }' >>zr.txt
    OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --no-history octave_round.m 2>/dev/null >>octave.txt
    i=$((i + 1))
  done
  medians zr.txt >zr.med
  medians octave.txt >octave.med
}
print_ratios() {
  printf "%-${1}s %10s %10s %7s\n" command "ZR ms" "Octave ms" ratio
  awk -v w="$1" 'NR == FNR { o[$1] = $2; next }
       { r = ($1 in o && o[$1] > 0) ? sprintf("%.2f", $2 / o[$1]) : "-";
         printf "%-" w "s %10.3f %10s %7s\n", $1, $2, ($1 in o) ? sprintf("%.3f", o[$1]) : "-", r }' \
    octave.med zr.med | sort
}
