#!/usr/bin/env bash
# The window from outside, as a user drives it: under Wine on the tests' X server (DISPLAY), start
# it as Explorer's "Open with" does (the input file its one argument), find it, type the output
# folder and the size, press "Split JSON" with Return, see the files appear, press OK on the
# success pop-up, then Exit. Xvfb has no window manager: each window is focused before it
# gets keys, and typing goes at 80 ms a character (Wine drops characters beyond ASCII typed
# faster).
#   xdotool_smoke.sh TRANCHETTE_EXE   (run by CTest with WINEPREFIX and DISPLAY set)
set -euo pipefail
exe=$1
work=$(mktemp -d)
app_pid=""
cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Spaces and characters beyond ASCII in both paths: the argument must arrive whole.
mkdir -p "$work/dossier été" "$work/sortie été"
printf '%s' '{"@odata.context": "c", "value": [{"Id": 1}, {"Id": 2}, {"Id": 3}, {"Id": 4}, {"Id": 5}]}' \
    >"$work/dossier été/exp 東京.json"
input=$(winepath -w "$work/dossier été/exp 東京.json")
output=$(winepath -w "$work/sortie été")

wine "$exe" "$input" &
app_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tranchette$' | head -n1)
[ -n "$window" ] || fail "no window titled Tranchette"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.5
# The window opens with the keyboard in "-INPUT-", which holds the file it was started with; Tab
# goes field, Browse, next field.
xdotool key --delay 80 Tab Tab
xdotool type --delay 80 "$output"
xdotool key --delay 80 Tab Tab ctrl+a
xdotool type --delay 80 "2"
xdotool key Return

for _ in $(seq 300); do
    [ "$(ls "$work/sortie été" | wc -l)" -ge 3 ] && break
    sleep 0.1
done
files=$(ls "$work/sortie été" | tr '\n' ' ')
[ "$files" = "exp 東京_segment_1.json exp 東京_segment_2.json exp 東京_segment_3.json " ] ||
    fail "segment files: '$files'"

popup=$(timeout 30 xdotool search --sync --onlyvisible --name '^Success$' | head -n1)
[ -n "$popup" ] || fail "no Success pop-up"
xdotool windowfocus --sync "$popup" 2>/dev/null || xdotool windowfocus "$popup"
sleep 0.3
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Success$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Success$' >/dev/null 2>&1 && fail "the pop-up stayed open"

# Back in the window, from the size field: Tab to "Split JSON", Tab to "Exit", press it.
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.3
xdotool key --delay 80 Tab Tab space
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Exit did not end the program"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""
echo "smoke run: 3 files, pop-up answered, program ended"
