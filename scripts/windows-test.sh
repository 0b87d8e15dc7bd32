#!/usr/bin/env bash
# Cross-builds the engine and its tests for 64-bit Windows with MinGW-w64 and runs them under
# Wine through CTest. Installs what is missing; the Wine prefix lives inside the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages ca-certificates cmake ninja-build g++-mingw-w64-x86-64-posix googletest libcli11-dev wine wine64

build_dir=build-win
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_BENCH=OFF
cmake --build "$build_dir" -j2

# Wine creates file names beyond ASCII only under a UTF-8 locale, and many containers set none.
# C.UTF-8 is always there on Debian 12.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# A fresh prefix each run: nothing left from an earlier run or from the user's own Wine setup.
export WINEPREFIX="$PWD/$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
stop_wine   # a server left by an interrupted run would keep serving the deleted prefix
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT

# A persistent server and a finished prefix before the first test: otherwise the first test
# pays for creating the prefix, and CTest waits on Wine's background processes.
start_wine() { wineserver -p >/dev/null 2>&1 && wineboot -i >/dev/null 2>&1; }
if ! start_wine; then
    # Seen once on a fresh machine: the first start fails (exit 53) and a second one works.
    echo "note: Wine's first start failed; starting it again with a fresh prefix"
    stop_wine
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    start_wine || echo "note: Wine's second start failed too; the tests will show whether it runs"
fi
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
