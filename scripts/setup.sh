#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build ZR (and, for the test and benchmark builds,
# to test it), then configures and builds.
#   scripts/setup.sh release|asan|bench|fuzz
set -euo pipefail
kind=${1:-release}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What running needs; the test build adds the test libraries and Python (its terminal test),
# the benchmark build the benchmark library.
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/histedit.h ] || need+=(libedit-dev)
# Figures are drawn with Qt 6 Gui (its offscreen platform needs no display) in a font of the system;
# the desktop shell uses Qt 6 Widgets and PrintSupport from the same package (with DBus and Test).
dpkg -s qt6-base-dev >/dev/null 2>&1 || need+=(qt6-base-dev)
dpkg -s fonts-dejavu-core >/dev/null 2>&1 || need+=(fonts-dejavu-core)
case "$kind" in
  asan)
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
    # The desktop shell's end-to-end checks run it on a virtual display, type into it and take
    # screenshots.
    command -v Xvfb >/dev/null 2>&1 || need+=(xvfb)
    command -v xauth >/dev/null 2>&1 || need+=(xauth)
    command -v xdotool >/dev/null 2>&1 || need+=(xdotool)
    command -v import >/dev/null 2>&1 || need+=(imagemagick)
    command -v xclip >/dev/null 2>&1 || need+=(xclip)
    # The printing check reads the PDF pages it printed.
    command -v pdftoppm >/dev/null 2>&1 || need+=(poppler-utils)
    # Scripting tests run on a private D-Bus session bus; the end-to-end check calls it with dbus-send.
    command -v dbus-run-session >/dev/null 2>&1 || need+=(dbus-daemon)
    command -v dbus-send >/dev/null 2>&1 || need+=(dbus-bin)
    # The writer's tests set and read access lists and extended attributes with the system's tools.
    command -v setfacl >/dev/null 2>&1 || need+=(acl)
    command -v setfattr >/dev/null 2>&1 || need+=(attr)
    [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
    command -v python3 >/dev/null 2>&1 || need+=(python3)
    ;;
  bench)
    [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
    ;;
  fuzz)
    # libFuzzer comes with clang's runtime libraries.
    command -v clang++ >/dev/null 2>&1 || need+=(clang)
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
      need+=(libclang-rt-dev)
    ;;
esac
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}" >&2
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >&2
fi

case "$kind" in
  release) dir="$top/build/release"; flags=(-DCMAKE_BUILD_TYPE=Release -DZR_TESTS=OFF) ;;
  asan)    dir="$top/build/asan";    flags=(-DCMAKE_BUILD_TYPE=Debug -DZR_SANITIZE=ON -DZR_TESTS=ON) ;;
  bench)   dir="$top/build/bench";   flags=(-DCMAKE_BUILD_TYPE=Release -DZR_TESTS=OFF -DZR_BENCH=ON) ;;
  fuzz)    dir="$top/build/fuzz";    flags=(-DCMAKE_BUILD_TYPE=Debug -DZR_TESTS=OFF -DZR_FUZZ=ON
                                            -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 release|asan|bench|fuzz" >&2; exit 2 ;;
esac
# The fuzz build makes only the fuzz targets and what they link.
targets=()
[ "$kind" = fuzz ] && targets=(--target fuzz_source fuzz_document fuzz_xml fuzz_markup fuzz_lisp)
# A compiler cache, when the machine has one, makes rebuilds in several checkouts cheap.
command -v ccache >/dev/null 2>&1 && flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
log="$top/build/last-build-$kind.log"
mkdir -p "$top/build"
# The build is quiet when it succeeds; its log is shown when it fails.
if [ ! -f "$dir/build.ninja" ]; then
  if ! cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >"$log" 2>&1; then cat "$log" >&2; exit 1; fi
fi
if ! cmake --build "$dir" "${targets[@]}" >"$log" 2>&1; then cat "$log" >&2; exit 1; fi
# The stamp tells ./zr that this build is current: nothing it is made from is newer.
touch "$dir/.built"
