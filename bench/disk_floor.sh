#!/usr/bin/env bash
# The job as shipped (every file flushed before it is renamed into place) against its floor on
# the same disk: `dd bs=256K conv=fsync` writing as many bytes as the job's files hold. Three
# jobs on 1 GB inputs from bench/generate_collection: the record document (10000 records a
# file), its records as a top-level array to JSON Lines, and JSON Lines to JSON Lines (100000 a
# file), each in paired rounds (the job, then dd), with the median wall and CPU seconds and the
# median of the per-round ratios of the job's wall time to dd's. Inputs, files and dd's copy go
# to BENCH_DIR, which must be on the disk to measure (default: bench-disk in the checkout).
#
#   bash bench/disk_floor.sh                       # 1 GB, --jobs 8, 5 rounds
#   bash bench/disk_floor.sh --size 200M --runs 3 --jobs 1
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

size=1G
runs=5
jobs=8
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        *) echo "usage: $0 [--size SIZE] [--runs N] [--jobs N]" >&2; exit 2 ;;
    esac
done

cmake -S . -B build-bench-flush -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=OFF >/dev/null
cmake --build build-bench-flush --target tranchette-split generate_collection >/dev/null
ours=build-bench-flush/cli/tranchette-split
generate=build-bench-flush/bench/generate_collection

work=${BENCH_DIR:-$PWD/bench-disk}
mkdir -p "$work"
echo "Disk: $(df -h --output=source,fstype,size "$work" | tail -n 1); $(nproc) cores; --jobs $jobs"
echo
seconds() { awk '{ printf "%s %.2f\n", $1, $2 + $3 }'; }

echo "| Job | Output MB | Job wall s | Job CPU s | dd wall s | Job ÷ dd conv=fsync |"
echo "|---|---:|---:|---:|---:|---:|"
for job in record array-jsonl jsonl-jsonl; do
    case "$job" in
        record) kind=record; options=(--size 10000) ;;
        array-jsonl) kind=array; options=(--size 100000 --path '' --format jsonl) ;;
        jsonl-jsonl) kind=jsonl; options=(--size 100000 --format jsonl) ;;
    esac
    input="$work/$kind-$size.json"; [ "$kind" = jsonl ] && input="$work/$kind-$size.jsonl"
    [ -f "$input" ] || "$generate" "$kind" "$size" "$input"
    # dd writes what the job's files hold, read from one file of that size.
    rm -rf "$work/out"; mkdir -p "$work/out"
    "$ours" --quiet --jobs "$jobs" "${options[@]}" "$input" "$work/out"
    cat "$work/out"/* >"$work/bytes"
    bytes=$(stat -c %s "$work/bytes")
    walls="" cpus="" dds="" ratios=""
    for _ in $(seq "$runs"); do
        rm -rf "$work/out" "$work/copy"; mkdir -p "$work/out"; sync
        read -r w c < <( { /usr/bin/time -f '%e %U %S' "$ours" --quiet --jobs "$jobs" "${options[@]}" \
            "$input" "$work/out" >/dev/null; } 2>&1 | tail -n 1 | seconds)
        sync
        read -r d _ < <( { /usr/bin/time -f '%e %U %S' dd if="$work/bytes" of="$work/copy" bs=256K \
            conv=fsync status=none; } 2>&1 | tail -n 1 | seconds)
        walls+="$w"$'\n'; cpus+="$c"$'\n'; dds+="$d"$'\n'
        ratios+="$(awk -v a="$w" -v b="$d" 'BEGIN { printf "%.3f", a / b }')"$'\n'
    done
    rm -rf "$work/out" "$work/copy" "$work/bytes"
    printf '| %s | %s | %s | %s | %s | %s |\n' "$job" "$((bytes / 1000000))" \
        "$(printf '%s' "$walls" | median)" "$(printf '%s' "$cpus" | median)" \
        "$(printf '%s' "$dds" | median)" "$(printf '%s' "$ratios" | median)"
done
