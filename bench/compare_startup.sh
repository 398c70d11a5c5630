#!/bin/sh
# The terminal host's start beside the peers', in one run: `zr -e 1` at the defaults (the block
# starts in half of the machine's memory, at most 2047 MB) and with --mem 16M, `octave-cli --eval
# 1`, `lua5.4 -e ''` and `python3 -c 'import numpy'` (hyperfine: wall time, user and system CPU
# time; perf stat: page faults). Then the peak memory (largest resident size, /usr/bin/time) of a
# vector of 10^7 uniform random numbers (80 MB) kept in a variable, in ZR and the peers.
# Usage: bench/compare_startup.sh [ZR]   (default build/release/host/zr, made by scripts/setup.sh release)
zr=${1:-build/release/host/zr}
python=/usr/bin/python3
set -- "$zr -e 1" "$zr --mem 16M -e 1"
command -v octave-cli >/dev/null 2>&1 && set -- "$@" "octave-cli --no-gui --norc --eval 1"
command -v lua5.4 >/dev/null 2>&1 && set -- "$@" "lua5.4 -e ''"
"$python" -c 'import numpy' 2>/dev/null && set -- "$@" "$python -c 'import numpy'"
export OPENBLAS_NUM_THREADS=1
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 3 --runs 30 --style basic "$@" 2>&1 | grep -E 'Benchmark|Time|Range'
else
  echo "hyperfine not found"
fi
if command -v perf >/dev/null 2>&1; then
  for command in "$@"; do
    faults=$(sh -c "perf stat -x, -e page-faults -r 10 $command" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
    echo "page faults: $faults  $command"
  done
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found"; exit 0; }
peak() { # prints the largest resident size in MB of the command given as arguments
  /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.1f MB", $1 / 1024}'
}
echo "peak, x = rand(1, 1e7):"
echo "  ZR at the defaults   $(peak "$zr" -e 'x = rand(1, 1e7);')  (start: $(peak "$zr" -e 'x = 1;'))"
echo "  ZR --mem 256M        $(peak "$zr" --mem 256M -e 'x = rand(1, 1e7);')"
command -v octave-cli >/dev/null 2>&1 &&
  echo "  Octave               $(peak octave-cli --no-gui --norc --eval 'x = rand(1, 1e7);')  (start: $(peak octave-cli --no-gui --norc --eval 'x = 1;'))"
"$python" -c 'import numpy' 2>/dev/null &&
  echo "  numpy                $(peak "$python" -c 'import numpy; x = numpy.random.rand(10**7)')  (start: $(peak "$python" -c 'import numpy'))"
exit 0
