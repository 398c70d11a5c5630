#!/bin/sh
# Times the dense decompositions of zr_linear_algebra_bench (svd with and without its factors at
# 200 and 500 among them) and the Fourier transforms of zr_calculus_bench beside the same commands
# in Octave (one BLAS thread), in interleaved rounds (each side's figure in a round is already a
# median of its runs), and prints for each command the median of ZR's and of Octave's times and
# their ratio (ZR / Octave; below 1: ZR is faster).
# Usage: bench/compare_numerics.sh [BUILD_DIR] [ROUNDS]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
. "$(dirname "$0")/octave_rounds.sh"
cp octave_round.m header.m
cat >>octave_round.m <<'EOF'
for n = [200 500]
  A = 2 * rand(n) - 1; s = sprintf("/%d", n);
  report(["Svd" s], @() svd(A), 5);
  report(["SvdVectors" s], @() nthargout(1:3, @svd, A), 3);
end
for n = [200 400 800]
  A = 2 * rand(n) - 1; S = A + A'; s = sprintf("/%d", n);
  if n > 200, report(["EigSymmetric" s], @() eig(S), 5); end
  if n < 800
    report(["EigSymmetricVectors" s], @() nthargout(1:2, @eig, S), 5);
    report(["Qr" s], @() nthargout(1:2, @qr, A), 5);
    report(["SchurWithU" s], @() nthargout(1:2, @schur, A), 5);
    report(["Sqrtm" s], @() sqrtm(A), 5);
  end
  if n == 400
    report(["QrR" s], @() qr(A), 5);
    report(["Expm" s], @() expm(A), 5);
    report(["Schur" s], @() schur(A), 5);
  end
end
EOF
filter='^(Svd|SvdVectors|EigSymmetric|EigSymmetricVectors|Expm|Schur|SchurWithU|Sqrtm|QrR|Qr)/(200|400|500|800)$'
run_rounds zr_linear_algebra_bench
cp header.m octave_round.m
cat >>octave_round.m <<'EOF'
for n = [1000000 531441 1500000]
  x = rand(n, 1) + 1i * rand(n, 1);
  report(sprintf("FftLength/n:%d/complex:1", n), @() fft(x), 10);
  x = rand(n, 1);
  report(sprintf("FftLength/n:%d/complex:0", n), @() fft(x), 10);
end
EOF
filter='^FftLength/'
run_rounds zr_calculus_bench
print_ratios 34
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
