#!/bin/sh
# Runs one fuzz target for a fixed time from its seed corpus, in a directory of its own (the
# document target reads the files a data file names from the current directory).
# Usage: run_fuzz.sh FUZZ_TARGET SEED_CORPUS SECONDS
# A failing input is kept beside the target as crash-*, leak-* or timeout-* and shown in hex:
# add it to the seed corpus (and a test where the fault is) once it is mended.
target=$1
seeds=$2
seconds=$3
if [ ! -x "$target" ]; then
  echo "no fuzz target at $target (scripts/setup.sh fuzz builds it)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
artifacts=$(dirname "$target")/$(basename "$target")-
cd "$work" || exit 1
"$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$work/corpus" "$seeds" >"$work/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  cat "$work/log" | tail -n 60 >&2
  for f in "$artifacts"*; do
    [ -f "$f" ] && { echo "failing input $f:" >&2; od -A d -c "$f" | head -n 40 >&2; }
  done
fi
grep -E "^(Done|stat::number_of_executed_units)" "$work/log"
exit $status
