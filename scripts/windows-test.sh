#!/usr/bin/env bash
# Cross-builds the engine, both programs (the window from the system's own controls, and
# tranchette-split), their tests, the portable zip and the MSI for 64-bit Windows with MinGW-w64,
# and runs the tests under Wine through CTest: the window's on a virtual X server, driven in its
# own process and once from outside with xdotool, and the MSI installed and removed again.
# Installs what is missing; the Wine prefix lives inside the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages ca-certificates cmake ninja-build g++-mingw-w64-x86-64-posix googletest libcli11-dev wine wine64 \
    libz-mingw-w64-dev \
    wixl msitools xvfb xdotool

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
xvfb_pid=""
stop_all() {
    stop_wine
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}
trap stop_all EXIT

# The window's tests need a display: a virtual X server of their own. Xvfb picks a free display
# number and writes it to fd 3 once it accepts clients.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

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
# Without a window manager, Wine's managed windows wait two seconds for one each time they are
# hidden; unmanaged windows do not, and Wine then gives them the keyboard itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
# The programs are made for Windows 10 and 11; a fresh prefix of Debian's Wine says Windows 7.
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 || true
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
