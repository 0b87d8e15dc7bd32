#!/usr/bin/env bash
# Makes docs/screenshot.png: the window in the middle of a job, its progress bar partly filled.
# Builds the program, runs it on a virtual X server (Xvfb), fills its fields and presses
# "Split JSON" with xdotool, and captures the window with ImageMagick once part of the segment
# files are written.
#
#   scripts/screenshot.sh [build-dir]     (default build-dir: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${build_packages[@]}" xvfb xdotool imagemagick mawk

build_dir=${1:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target tranchette

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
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
