#!/bin/sh
# Times the calculus benchmarks and the same commands in Octave, in one run.
# Usage: bench/compare_calculus.sh [BUILD_DIR]   (default build/bench, made by scripts/setup.sh bench)
build=$(cd "${1:-build/bench}" && pwd)
"$build/bench/zr_calculus_bench" 2>/dev/null | grep -E '^(Fft|Ode)'
command -v octave-cli >/dev/null 2>&1 || { echo "octave-cli not found"; exit 0; }
cd "${TMPDIR:-/tmp}" || exit 1
OPENBLAS_NUM_THREADS=1 octave-cli --no-gui --norc --no-history --eval '
function best = timed(f, n)
  best = inf;
  for k = 1:n, tic; f(); best = min(best, toc); end
end
function n = oscillator(o)
  [t, y] = ode45(@(t, y) [y(2); -y(1)], [0 100], [0; 1], o);
  n = numel(t);
end
x = rand(1048576, 1) + 1i * rand(1048576, 1);
printf("Octave fft 2^20         %8.2f ms\n", 1e3 * timed(@() fft(x), 10));
x = rand(1000000, 1) + 1i * rand(1000000, 1);
printf("Octave fft 1e6          %8.2f ms\n", 1e3 * timed(@() fft(x), 10));
x = rand(99991, 1) + 1i * rand(99991, 1);
printf("Octave fft 99991        %8.2f ms\n", 1e3 * timed(@() fft(x), 10));
o = odeset("InitialStep", 0.01, "MaxStep", 0.01);
printf("Octave ode45 1e4 steps  %8.2f ms\n", 1e3 * timed(@() oscillator(o), 3));
'
