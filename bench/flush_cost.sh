#!/usr/bin/env bash
# What flushing segment files to the disk costs: tranchette-split as shipped against the same
# program built with -DTRANCHETTE_NO_FLUSH=ON, in paired runs (flushing, not flushing, ...) on a
# 1 GB record document (100000 records a file: eight files of about 170 MB, so that one file is
# flushed while the next is written) and on a media job of many small files (segment size 1),
# with the median of the wall-time ratios and of CPU seconds.
#
#   bash bench/flush_cost.sh                     # 1 GB record; media job of about 2,000,000 files
#   bash bench/flush_cost.sh --record 100M --media-files 100000 --runs 3   # a quick look
#   bash bench/flush_cost.sh --record-segment 5000000   # the whole record document as one file
#   bash bench/flush_cost.sh --media-files 0            # the record document only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

record_size=1G
record_segment=100000
media_files=2000000
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        --record) record_size=$2; shift 2 ;;
        --record-segment) record_segment=$2; shift 2 ;;
        --media-files) media_files=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--record SIZE] [--record-segment N] [--media-files N] [--runs N]" >&2; exit 2 ;;
    esac
done

for variant in flush noflush; do
    flag=OFF; [ "$variant" = noflush ] && flag=ON
    cmake -S . -B "build-bench-$variant" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=$flag >/dev/null
    cmake --build "build-bench-$variant" -j2 --target tranchette-split generate_collection >/dev/null
done

work=${BENCH_DIR:-/tmp/tranchette-bench}/flush
mkdir -p "$work"
record="$work/record-$record_size.json"
# Media entries of the generator average about 330 bytes; elements of 1000 entries.
media="$work/media-$media_files.json"
[ -f "$record" ] || build-bench-flush/bench/generate_collection record "$record_size" "$record"
if [ "$media_files" -gt 0 ] && [ ! -f "$media" ]; then
    build-bench-flush/bench/generate_collection media "$((media_files * 330))" "$media" 1000
fi

# One timed run: prints "wall cpu files".
run_once() {
    local program=$1 input=$2 size=$3 out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    sync
    local t
    t=$( { /usr/bin/time -f '%e %U %S' "$program" --quiet --size "$size" "$input" "$out" >/dev/null; } 2>&1 | tail -n 1)
    local files
    files=$(find "$out" -maxdepth 1 -type f | wc -l)
    rm -rf "$out"
    awk -v t="$t" -v f="$files" 'BEGIN { split(t, a, " "); printf "%s %.2f %s\n", a[1], a[2] + a[3], f }'
}


measure() {
    local name=$1 input=$2 size=$3 ratios="" flush_cpu="" noflush_cpu="" files=0
    for _ in $(seq "$runs"); do
        read -r fw fc files < <(run_once build-bench-flush/cli/tranchette-split "$input" "$size")
        read -r nw nc _ < <(run_once build-bench-noflush/cli/tranchette-split "$input" "$size")
        ratios+="$(awk -v a="$fw" -v b="$nw" 'BEGIN { printf "%.3f", a / b }')"$'\n'
        flush_cpu+="$fc"$'\n'
        noflush_cpu+="$nc"$'\n'
    done
    printf '%-7s %9s files  wall flushing/not: %sx (median of %s pairs)  CPU s: %s flushing, %s not\n' \
        "$name" "$files" "$(printf '%s' "$ratios" | median)" "$runs" \
        "$(printf '%s' "$flush_cpu" | median)" "$(printf '%s' "$noflush_cpu" | median)"
}

measure record "$record" "$record_segment"
if [ "$media_files" -gt 0 ]; then
    measure media "$media" 1
fi
