#!/bin/sh
# Times the built-ins whose sums are fused multiply-adds (zr_fused_kernels_bench, both variants:
# /fused:1 with the processor's instruction, /fused:0 with the library's fma as on a processor
# without it) and the same commands in Octave (map2int has no counterpart there) (one BLAS thread), in interleaved rounds, and
# prints for each command the median of ZR's and of Octave's times and their ratio (ZR / Octave;
# below 1: ZR is faster). Processor time on both sides (see octave_rounds.sh), unless
# clock=wall is set.
# Usage: bench/compare_fused.sh [BUILD_DIR] [ROUNDS] [FILTER]
#   (default build/bench, made by scripts/setup.sh bench; 3 rounds; every command)
build=$(cd "${1:-build/bench}" && pwd)
rounds=${2:-3}
filter=${3:-'/fused:[01]$'}
clock=${clock:-cpu}
. "$(dirname "$0")/octave_rounds.sh"
cat >>octave_round.m <<'EOF'
function row(name, f, n)
  report([name "/fused:1"], f, n);
end
a = rand(100000, 1); b = rand(1000, 1);
row("Conv/100000x1000", @() conv(a, b), 5);
row("Conv/1000x100000", @() conv(b, a), 5);
c = rand(10, 1);
row("Conv/100000x10", @() conv(a, c), 10);
a = rand(20000, 1) + 1i * rand(20000, 1); b = rand(1000, 1) + 1i * rand(1000, 1);
row("ConvComplex/20000x1000", @() conv(a, b), 5);
A = rand(500); B = rand(9);
row("Conv2/500x500x9x9", @() conv2(A, B), 5);
b = [1; 0.001 * rand(999, 1)]; a = conv(rand(99001, 1), b);
row("Deconv/100000x1000", @() nthargout(1:2, @deconv, a, b), 5);
x = rand(1000000, 1);
row("Var/1000000", @() var(x), 10);
X = rand(2000, 200);
row("Cov/2000x200", @() cov(X), 5);
y = rand(1000000, 1);
row("Dot/1000000", @() dot(x, y), 10);
x3 = rand(3, 1000000); y3 = rand(3, 1000000);
row("Cross/3x1000000", @() cross(x3, y3), 5);
A = rand(100) + 1i * rand(100); B = rand(30) + 1i * rand(30);
row("Kron/100x100x30x30", @() kron(A, B), 5);
z = rand(1000000, 1) + 1i * rand(1000000, 1); w = rand(1000000, 1) + 1i * rand(1000000, 1);
row("SortComplex/1000000", @() sort(z), 3);
row("MaxComplex/1000000", @() max(z), 10);
row("MaxComplexPair/1000000", @() max(z, w), 10);
A = rand(200); B = rand(200);
row("Mtimes/200", @() A * B, 10);
A = rand(2000); b = rand(2000, 1);
row("MtimesColumn/2000", @() A * b, 10);
A = rand(200) + 1i * rand(200); B = rand(200) + 1i * rand(200);
row("MtimesComplex/200", @() A * B, 10);
A = rand(500); b = rand(500, 1);
row("Mldivide/500", @() A \ b, 10);
A = rand(300) + 1i * rand(300); b = rand(300, 1);
row("MldivideComplex/300", @() A \ b, 10);
A = rand(500); b = rand(1, 500);
row("Mrdivide/500", @() b / A, 10);
A = rand(300) + 1i * rand(300);
row("DetComplex/300", @() det(A), 10);
EOF
run_rounds zr_fused_kernels_bench
print_ratios 36
echo "clock: $clock; load: $(cut -d' ' -f1-3 /proc/loadavg)"
