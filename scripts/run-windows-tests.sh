#!/usr/bin/env bash
# Cross-builds Quorvane for Windows x64 with MinGW-w64 and runs the test suite
# on the Windows executables under Wine: the unit tests through the emulator,
# the end-to-end tests through a wrapper around quorvane.exe. One command from
# a bare Debian 12; a second run reuses the build, the dependencies and the
# Wine prefix.
#   scripts/run-windows-tests.sh [ctest arguments...]
# Environment: QUORVANE_WINDOWS_BUILD_DIR (default build-win),
# QUORVANE_CACHE_DIR (default ~/.cache/quorvane), WINEPREFIX (default
# $QUORVANE_CACHE_DIR/wine).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QUORVANE_WINDOWS_BUILD_DIR:-build-win}
cache_dir=${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}
jobs=$(nproc)

step() { printf '[windows] %s (%ds)\n' "$1" "$SECONDS" >&2; }

step "dependencies"
bash scripts/setup-windows-deps.sh

step "configure and build in $build_dir"
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_TESTS=ON -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j"$jobs"

# Wine decodes arguments and file names with the Unix locale; its own
# diagnostics would mix into the program's standard error; no Mono or Gecko.
export LC_ALL=C.UTF-8
export WINEPREFIX=${WINEPREFIX:-$cache_dir/wine}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w
fi

# A persistent server, and the prefix's service processes started once with
# no pipe attached: otherwise every test program starts them anew and its
# caller waits for them to let go of its pipes, about 3 s a test.
step "starting wineserver"
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

step "tests under Wine"
cd "$build_dir"
status=0
# Now and then Wine fails to start a test program at all (it ends within
# 0.02 s and prints nothing). Such a test gets one more start; a test that
# really fails fails both times.
ctest --output-on-failure -j"$jobs" --timeout 900 --repeat until-pass:2 "$@" || status=$?
step "done (ctest status $status)"
exit "$status"
