#!/bin/sh
# Times the dense decompositions of zr_linear_algebra_bench and the Fourier transforms of
# zr_calculus_bench beside the same commands in Octave (one BLAS thread), in interleaved rounds
# (each side's figure in a round is already a median of its runs), and prints for each command
# the median of ZR's and of Octave's times and their ratio (ZR / Octave; below 1: ZR is faster).
# Usage: bench/compare_numerics.sh [BUILD_DIR] [ROUNDS]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
. "$(dirname "$0")/octave_rounds.sh"
cp octave_round.m header.m
cat >>octave_round.m <<'EOF'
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
filter='^(EigSymmetric|EigSymmetricVectors|Expm|Schur|SchurWithU|Sqrtm|QrR|Qr)/(200|400|800)$'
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
printf "%-34s %10s %10s %7s\n" command "ZR ms" "Octave ms" ratio
awk 'NR == FNR { o[$1] = $2; next }
     { r = ($1 in o && o[$1] > 0) ? sprintf("%.2f", $2 / o[$1]) : "-";
       printf "%-34s %10.3f %10s %7s\n", $1, $2, ($1 in o) ? sprintf("%.3f", o[$1]) : "-", r }' \
  octave.med zr.med | sort
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
