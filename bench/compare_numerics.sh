#!/bin/sh
# Times the dense decompositions and the Fourier transforms of zr_linear_algebra_bench and
# zr_calculus_bench beside the same commands in Octave (one BLAS thread), in interleaved rounds
# (each side's figure in a round is already a median of its runs), and prints for each command
# the median of ZR's and of Octave's times and their ratio (ZR / Octave; below 1: ZR is faster).
# Usage: bench/compare_numerics.sh [BUILD_DIR] [ROUNDS]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
dense='^(EigSymmetric|EigSymmetricVectors|Expm|Schur|SchurWithU|Sqrtm|QrR|Qr)/(200|400|800)$'
fourier='^FftLength/'
command -v octave-cli >/dev/null 2>&1 || { echo "octave-cli not found"; exit 1; }
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
cd "$out" || exit 1
cat >octave_round.m <<'EOF'
1;
function t = timed(f, n)
  t = zeros(1, n);
  for k = 1:n, tic; f(); t(k) = toc; end
  t = median(t);
end
function report(name, f, n)
  printf("%s %.4f\n", name, 1e3 * timed(f, n));
end
for n = [200 400 800]
  A = 2 * rand(n) - 1; S = A + A'; s = sprintf("/%d", n);
  if n > 200, report(["EigSymmetric" s], @() eig(S), 5); end
  if n < 800
    report(["EigSymmetricVectors" s], @() nthargout(1:2, @eig, S), 5);
    report(["Qr" s], @() nthargout(1:2, @qr, A), 5);
  end
  if n == 400
    report(["QrR" s], @() qr(A), 5);
    report(["Expm" s], @() expm(A), 5);
    report(["Schur" s], @() schur(A), 5);
    report(["SchurWithU" s], @() nthargout(1:2, @schur, A), 5);
    report(["Sqrtm" s], @() sqrtm(A), 5);
  end
end
for n = [1000000 531441 1500000]
  x = rand(n, 1) + 1i * rand(n, 1);
  report(sprintf("FftLength/n:%d/complex:1", n), @() fft(x), 10);
  x = rand(n, 1);
  report(sprintf("FftLength/n:%d/complex:0", n), @() fft(x), 10);
end
EOF
i=1
while [ "$i" -le "$rounds" ]; do
  for pair in "zr_linear_algebra_bench $dense" "zr_calculus_bench $fourier"; do
    set -- $pair
    "$build/bench/$1" --benchmark_filter="$2" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true 2>/dev/null |
      awk '$3 == "ms" && $1 ~ /_median$/ { sub(/_median$/, "", $1); print $1, $2 }' >>zr.txt
  done
  OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --no-history octave_round.m 2>/dev/null >>octave.txt
  i=$((i + 1))
done
# Medians per name, then the table in ZR's order.
median() { sort -k1,1 -k2,2g "$1" | awk '
  { v[$1] = v[$1] " " $2; c[$1]++ }
  END { for (k in v) { split(substr(v[k], 2), a, " "); m = int((c[k] + 1) / 2); print k, a[m] } }'; }
median zr.txt >zr.med
median octave.txt >octave.med
printf "%-34s %10s %10s %7s\n" command "ZR ms" "Octave ms" ratio
awk 'NR == FNR { o[$1] = $2; next }
     { r = ($1 in o && o[$1] > 0) ? sprintf("%.2f", $2 / o[$1]) : "-";
       printf "%-34s %10.3f %10s %7s\n", $1, $2, ($1 in o) ? sprintf("%.3f", o[$1]) : "-", r }' \
  octave.med zr.med | sort
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
