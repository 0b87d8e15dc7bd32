#!/usr/bin/env bash
# Makes docs/screenshot.png: the window in the middle of a job, its progress bar partly filled.
# Builds the program, runs it on a virtual X server (Xvfb), fills its fields and presses
# "Split JSON" with xdotool, and captures the window with ImageMagick once part of the segment
# files are written.
#
# Then the Windows window, cross-built with MinGW-w64 and run under Wine on the same X server:
# docs/screenshot-windows.png (just opened) and docs/screenshot-windows-success.png (after a job,
# with the success pop-up over it).
#
#   scripts/screenshot.sh [build-dir] [windows-build-dir]     (defaults: build, build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${build_packages[@]}" xvfb xdotool imagemagick mawk \
    g++-mingw-w64-x86-64-posix googletest wine wine64

build_dir=${1:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target tranchette

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
wine_pid=""
cleanup() {
    if [ -n "$wine_pid" ]; then
        kill "$wine_pid" 2>/dev/null || true
        WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
    fi
    # The program is stopped mid-job; its files go with the work directory.
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# A record-mode export of 100000 records cut into 10000 files of 10: the many files make the
# job last long enough to catch it part-way.
records=100000
segment_size=10
files=$((records / segment_size))
mkdir -p "$work/exports/segments"
input="$work/exports/products.json"
awk -v n="$records" 'BEGIN {
    printf "{\"@odata.context\": \"https://example.test/odata/$metadata#Products\", \"value\": ["
    for (i = 1; i <= n; i++) {
        if (i > 1) printf ", "
        printf "{\"Id\": %d, \"Name\": \"Product %d\", \"Price\": %d.%02d}", i, i, i % 997, i % 100
    }
    printf "]}\n"
}' >"$input"

# Xvfb picks a free display number and writes it to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

"$build_dir/app/tranchette" &
app_pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Tranchette$' | head -n1)
# Without a window manager, clicking into the input field gives the window the keyboard.
xdotool mousemove --window "$window" 40 45 click 1
sleep 0.5

# Focus order: input, its Browse, output, its Browse, segment size, Split JSON, Exit.
xdotool type --delay 5 "$input"
xdotool key Tab Tab
xdotool type --delay 5 "$work/exports/segments"
xdotool key Tab Tab ctrl+a
xdotool type --delay 5 "$segment_size"
xdotool key Tab space

# Once about a third of the files exist, freeze the program so that the picture shows the
# window as it was then, whatever the speed of the machine; the X server keeps what the window
# last drew.
written=0
for _ in $(seq 20000); do
    written=$(find "$work/exports/segments" -name 'products_segment_*.json' | wc -l)
    [ "$written" -ge $((files / 3)) ] && break
    sleep 0.01
done
kill -STOP "$app_pid"
mkdir -p docs
import -window "$window" docs/screenshot.png
kill -CONT "$app_pid"
echo "docs/screenshot.png: captured with $written of $files segment files written"

# --- The Windows window under Wine ----------------------------------------------------------------
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
win_build_dir=${2:-build-win}
cmake -S . -B "$win_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_BENCH=OFF >/dev/null
cmake --build "$win_build_dir" --target tranchette

export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$work/wineprefix"
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
# No window manager: Wine draws the frames itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

mkdir -p "$work/exports/segments-windows"
wine "$win_build_dir/win/tranchette.exe" &
wine_pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Tranchette$' | head -n1)
sleep 1
import -window "$window" docs/screenshot-windows.png
echo "docs/screenshot-windows.png: the Windows window, just opened"

# The keyboard is in "-INPUT-" when the window opens; Tab goes field, Browse, next field.
xdotool windowfocus "$window" 2>/dev/null || true
xdotool type --delay 20 "$(winepath -w "$input")"
xdotool key Tab Tab
xdotool type --delay 20 "$(winepath -w "$work/exports/segments-windows")"
xdotool key Tab Tab ctrl+a
xdotool type --delay 20 "20000"
xdotool key Return
popup=$(xdotool search --sync --onlyvisible --name '^Success$' | head -n1)
sleep 1
# The pop-up stands over the window: capture the screen's area that holds both.
box() { xdotool getwindowgeometry --shell "$1"; }
eval "$(box "$window" | sed 's/^/W_/')"
eval "$(box "$popup" | sed 's/^/P_/')"
left=$(( W_X < P_X ? W_X : P_X )); top=$(( W_Y < P_Y ? W_Y : P_Y ))
right=$(( W_X + W_WIDTH > P_X + P_WIDTH ? W_X + W_WIDTH : P_X + P_WIDTH ))
bottom=$(( W_Y + W_HEIGHT > P_Y + P_HEIGHT ? W_Y + W_HEIGHT : P_Y + P_HEIGHT ))
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
    docs/screenshot-windows-success.png
echo "docs/screenshot-windows-success.png: after a job of $(ls "$work/exports/segments-windows" | wc -l) files"
