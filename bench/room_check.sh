#!/usr/bin/env bash
# The room check on a volume with less free room than its quick bound of the files (about 27
# times the input for the record document) but room enough for them: the 1 GB record document
# split by this tree's build and by an earlier commit's (--base), in paired rounds (both once a
# round, in turn, the order swapped every round), with the median wall seconds and the median of
# each round's ratio. The input is on /dev/shm; the files go to a tmpfs mounted (with sudo) at
# 1.25 times their size (as root, or with sudo), emptied between runs outside the timing.
#
#   bash bench/room_check.sh --base 1fb55f8              # 1 GB, 10000 records a file, 8 rounds, --jobs 1
#   bash bench/room_check.sh --base 1fb55f8 --jobs 8 --record 200M --runs 3
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

record_size=1G
segment=10000
runs=8
jobs=1
base=
while [ $# -gt 0 ]; do
    case "$1" in
        --record) record_size=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --base) base=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) echo "usage: $0 --base REV [--record SIZE] [--runs N] [--jobs N]" >&2; exit 2 ;;
    esac
done
[ -n "$base" ] || { echo "usage: $0 --base REV [--record SIZE] [--runs N] [--jobs N]" >&2; exit 2; }

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF)
cmake -S . -B build-bench-room "${options[@]}" >/dev/null
cmake --build build-bench-room --target tranchette-split generate_collection >/dev/null
rm -rf build-bench-room-base
mkdir -p build-bench-room-base/src
git archive "$base" | tar -x -C build-bench-room-base/src
cmake -S build-bench-room-base/src -B build-bench-room-base/build "${options[@]}" >/dev/null
cmake --build build-bench-room-base/build --target tranchette-split >/dev/null
after=build-bench-room/cli/tranchette-split
before=build-bench-room-base/build/cli/tranchette-split

work=${BENCH_DIR:-/dev/shm/tranchette-bench}/room
mkdir -p "$work"
record="$work/record-$record_size.json"
[ -f "$record" ] || build-bench-room/bench/generate_collection record "$record_size" "$record"

# The files' size, from a split with room enough; the volume gets a quarter more.
rm -rf "$work/sizing"
mkdir -p "$work/sizing"
"$after" --quiet --size "$segment" "$record" "$work/sizing" >/dev/null
files_bytes=$(du -sb "$work/sizing" | cut -f1)
rm -rf "$work/sizing"
volume="$work/volume"
mkdir -p "$volume"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
as_root mount -t tmpfs -o size=$((files_bytes * 5 / 4)) tmpfs "$volume"
trap 'as_root umount "$volume"' EXIT

# One timed run into the empty volume: prints its wall seconds.
run_once() {
    local program=$1 out="$volume/out" t
    rm -rf "$out"
    mkdir -p "$out"
    t=$( { /usr/bin/time -f '%e' "$program" --quiet --jobs "$jobs" --size "$segment" "$record" "$out" >/dev/null; } 2>&1 | tail -n 1)
    [ "$(find "$out" -maxdepth 1 -type f | wc -l)" -gt 0 ] || { echo "no files written" >&2; exit 1; }
    rm -rf "$out"
    echo "$t"
}


run_once "$after" >/dev/null # warm-up
: >"$work/before" && : >"$work/after" && : >"$work/ratio"
for round in $(seq "$runs"); do
    if [ $((round % 2)) -eq 1 ]; then
        b=$(run_once "$before"); a=$(run_once "$after")
    else
        a=$(run_once "$after"); b=$(run_once "$before")
    fi
    echo "$b" >>"$work/before"
    echo "$a" >>"$work/after"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/ratio"
done
echo "input $(stat -c %s "$record") bytes, files $files_bytes bytes, volume $((files_bytes * 5 / 4)) bytes, --jobs $jobs, $runs rounds"
echo "| Build | Wall s (median) |"
echo "|---|---:|"
echo "| $base | $(median <"$work/before") |"
echo "| this tree | $(median <"$work/after") |"
echo "this tree ÷ $base, median of the rounds: $(median <"$work/ratio")"
