#!/bin/sh
# Times the array-kernel benchmarks and the same commands in Octave (one BLAS thread), in
# interleaved rounds (each side's figure in a round is already a median of its runs), and prints
# for each command the median of ZR's and of Octave's times and
# their ratio (ZR / Octave; below 1: ZR is faster). A NameBody line times ZR's body alone (no
# copy of the variable read) against the same Octave command as Name.
# Usage: bench/compare_array_kernels.sh [BUILD_DIR] [ROUNDS] [FILTER]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds; every command)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
filter=${3:-'^(Mtimes|Mldivide|Inv|Det|Read|Sum|Cumsum|Prod|Max|Min|Find|Any|All|Sort|Unique|UniqueWhole)(Body)?/'}
. "$(dirname "$0")/octave_rounds.sh"
cat >>octave_round.m <<'EOF'
A = rand(300); B = rand(300);
report("Mtimes/300", @() A * B, 20);
A = rand(1000); B = rand(1000);
report("Mtimes/1000", @() A * B, 5);
for n = [1000 2000]
  A = rand(n); B = rand(n); b = rand(n, 1); s = sprintf("/%d", n);
  if n > 1000, report(["Mtimes" s], @() A * B, 5); end
  report(["Mldivide" s], @() A \ b, 5);
  report(["Inv" s], @() inv(A), 5);
  report(["Det" s], @() det(A), 5);
end
for n = [1e6 1e7]
  x = rand(1, n); y = floor(x * 1000);
  s = sprintf("/%d", n); r = 10; if n > 1e6, r = 5; end
  report(["Read" s], @() numel(x), r);
  report(["Sum" s], @() sum(x), r);
  report(["Cumsum" s], @() numel(cumsum(x)), r);
  report(["Prod" s], @() prod(x), r);
  report(["Max" s], @() max(x), r);
  report(["Min" s], @() min(x), r);
  report(["Find" s], @() numel(find(x > 0.5)), r);
  report(["Any" s], @() any(x > 2), r);
  report(["All" s], @() all(x), r);
  report(["Sort" s], @() numel(sort(x)), 3);
  report(["Unique" s], @() numel(unique(x)), 3);
  report(["UniqueWhole" s], @() numel(unique(y)), 3);
end
EOF
run_rounds zr_array_kernels_bench
printf "%-22s %12s %12s %8s\n" command "ZR ms" "Octave ms" ratio
awk 'NR == FNR { o[$1] = $2; next }
     { k = $1; sub(/Body\//, "/", k)
       r = (k in o && o[k] > 0) ? sprintf("%.2f", $2 / o[k]) : "-";
       printf "%-22s %12.3f %12s %8s\n", $1, $2, (k in o) ? sprintf("%.3f", o[k]) : "-", r }' \
  octave.med zr.med | sort -t/ -k2,2n -s
