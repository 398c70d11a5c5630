#!/usr/bin/env bash
# Runs every language case, every test document and every shipped example through two builds of
# the terminal host and reports what differs: standard output, standard error, exit status and
# every figure file (PNG byte for byte; PDF with its creation date removed).
#   scripts/compare-outputs.sh OLD_ZR NEW_ZR [WORK_DIR]
# OLD_ZR and NEW_ZR are the `zr` programs (for example build/release/host/zr of two checkouts).
# Each case runs in its own directory, as the language tests run it, with --figures. A case
# whose results differ between two runs of OLD_ZR (times, clocks) is reported as unsteady and not
# compared. Exit status 0 when nothing differs, 1 otherwise.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_ZR NEW_ZR [WORK_DIR]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${3:-$(mktemp -d)}
mkdir -p "$work"
krn="$top/tests/krn"

# run ZR OUT MODE CASE_PATH [FORMAT]: one case, its results in the directory OUT.
run() {
  local zr=$1 out=$2 mode=$3 case=$4 format=${5:-png}
  local dir name input=/dev/null
  dir=$(dirname "$case")
  name=$(basename "$case")
  rm -rf "$out"
  mkdir -p "$out/figures"
  local stem=${case%.*}
  [ -f "$stem.stdin" ] && input="$stem.stdin"
  local args=(--figures "$out/figures" --figure-format "$format")
  (
    cd "$dir" || exit 99
    case $mode in
      piped) timeout 120 "$zr" "${args[@]}" <"$case" ;;
      document)
        if [ -f "$stem.stdin" ]; then timeout 120 "$zr" "${args[@]}" -i "$name" <"$input"
        else timeout 120 "$zr" "${args[@]}" "$name" </dev/null; fi ;;
      *) timeout 120 "$zr" "${args[@]}" "$name" <"$input" ;;
    esac
  ) >"$out/stdout" 2>"$out/stderr"
  echo $? >"$out/status"
  # A PDF names the time it was made; nothing else in it may differ.
  local f
  for f in "$out"/figures/*.pdf; do
    [ -f "$f" ] && sed -i -e '/\/CreationDate/d' "$f"
  done
}

same() { diff -r -q "$1" "$2" >/dev/null 2>&1; }

cases=()
for f in "$krn"/cases/*.krn; do cases+=("file:$f"); done
for f in "$krn"/piped/*.krn; do cases+=("piped:$f"); done
for f in "$krn"/documents/*.zr "$krn"/documents/*.zrd; do
  case $(basename "$f") in lib_*) continue ;; esac
  cases+=("document:$f")
done
for f in "$top"/shell/resources/examples/*.zr; do
  cases+=("document:$f" "document-pdf:$f")
done

differ=0 unsteady=0 n=0
for entry in "${cases[@]}"; do
  mode=${entry%%:*}
  path=${entry#*:}
  format=png
  if [ "$mode" = document-pdf ]; then mode=document; format=pdf; fi
  key="$mode-$format-$(basename "$path")"
  n=$((n + 1))
  run "$old" "$work/old/$key" "$mode" "$path" "$format"
  run "$new" "$work/new/$key" "$mode" "$path" "$format"
  if same "$work/old/$key" "$work/new/$key"; then continue; fi
  run "$old" "$work/old2/$key" "$mode" "$path" "$format"
  if ! same "$work/old/$key" "$work/old2/$key"; then
    echo "unsteady: $key (two runs of the old build differ)"
    unsteady=$((unsteady + 1))
    continue
  fi
  echo "differs: $key"
  diff -r "$work/old/$key" "$work/new/$key" | head -n 20
  differ=$((differ + 1))
done
echo "$n cases: $differ differ, $unsteady unsteady (results in $work)"
[ "$differ" -eq 0 ]
