#!/bin/sh
# Times the container benchmarks (zr_containers_bench: cells, struct arrays and rows grown and
# read element by element at n, 2n, 4n and 8n, and x(idx) with 10^7 random indices) and the same
# commands in Octave (one BLAS thread), in interleaved rounds, and prints for each command the
# median of ZR's and of Octave's times, their ratio (ZR / Octave; below 1: ZR is faster) and
# each side's time per element in ns (equal down a column when the time is linear in n).
# Usage: bench/compare_containers.sh [BUILD_DIR] [ROUNDS] [FILTER]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds; every command)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
filter=${3:-'.'}
. "$(dirname "$0")/octave_rounds.sh"
cat >>octave_round.m <<'EOF'
function cellRead(c, n)
  for k = 1:n, v = c{k}; end
end
function cellAppend(n)
  c = {}; for k = 1:n, c{end+1} = k; end
end
function structArrayField(n)
  s = struct('a', 0); for k = 1:n, s(k).a = k; end
end
function growRow(n)
  x = []; for k = 1:n, x(end+1) = k; end
end
for n = [40000 80000 160000 320000]
  c = num2cell(1:n);
  report(sprintf("CellRead/%d", n), @() cellRead(c, n), 3);
  report(sprintf("CellAppend/%d", n), @() cellAppend(n), 3);
  report(sprintf("StructArrayField/%d", n), @() structArrayField(n), 3);
  report(sprintf("GrowRow/%d", 2 * n), @() growRow(2 * n), 3);
end
n = 1e7; x = rand(1, n); idx = floor(rand(1, n) * n) + 1;
report("IndexRandom/10000000", @() x(idx), 5);
EOF
run_rounds zr_containers_bench
printf "%-26s %10s %10s %7s %9s %9s\n" command "ZR ms" "Octave ms" ratio "ZR ns/el" "Oct ns/el"
awk 'NR == FNR { o[$1] = $2; next }
     { split($1, p, "/"); n = p[2];
       r = ($1 in o && o[$1] > 0) ? sprintf("%.2f", $2 / o[$1]) : "-";
       oe = ($1 in o) ? sprintf("%.1f", o[$1] * 1e6 / n) : "-";
       printf "%-26s %10.3f %10s %7s %9.1f %9s\n", $1, $2, ($1 in o) ? sprintf("%.3f", o[$1]) : "-", r,
              $2 * 1e6 / n, oe }' octave.med zr.med | sort -t/ -k1,1 -k2,2n
