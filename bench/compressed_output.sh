#!/usr/bin/env bash
# Compressed segment files (--compress): the 1 GB record document split on 8 threads with
# --compress zstd (level 3) against the uncompressed job on 8 threads, and with --compress gzip
# (level 6) on 8 threads against gzip on 1, in paired rounds (each job once a round, in turn),
# with the median wall and CPU seconds of the rounds, the files' total size, and each pair's
# ratio of the same round. The input and the files are on a tmpfs (/dev/shm) unless BENCH_DIR
# says otherwise, so that the figures are the program's, not the disk's.
#
#   bash bench/compressed_output.sh                          # 1 GB, 10000 records a file, 5 rounds
#   bash bench/compressed_output.sh --record 200M --runs 3   # a quick look
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

record_size=1G
size=10000
runs=5
while [ $# -gt 0 ]; do
    case "$1" in
        --record) record_size=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--record SIZE] [--size N] [--runs N]" >&2; exit 2 ;;
    esac
done

cmake -S . -B build-bench-flush -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=OFF >/dev/null
cmake --build build-bench-flush --target tranchette-split generate_collection >/dev/null
program=build-bench-flush/cli/tranchette-split

work=${BENCH_DIR:-/dev/shm/tranchette-bench}/compressed-output
mkdir -p "$work"
record="$work/record-$record_size.json"
[ -f "$record" ] || build-bench-flush/bench/generate_collection record "$record_size" "$record"

# The jobs, by name: their options after --quiet --size N.
declare -A options=(
    [plain-8]="--jobs 8"
    [zstd-8]="--jobs 8 --compress zstd"
    [gzip-1]="--jobs 1 --compress gzip"
    [gzip-8]="--jobs 8 --compress gzip"
)
order="plain-8 zstd-8 gzip-1 gzip-8"

# One timed run: prints "wall cpu files bytes".
run_once() {
    local out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    local t
    # shellcheck disable=SC2086 # the options are words
    t=$( { /usr/bin/time -f '%e %U %S' "$program" --quiet --size "$size" ${options[$1]} "$record" "$out" >/dev/null; } 2>&1 | tail -n 1)
    local files bytes
    files=$(find "$out" -maxdepth 1 -type f | wc -l)
    bytes=$(du -sb "$out" | cut -f1)
    rm -rf "$out"
    awk -v t="$t" -v f="$files" -v b="$bytes" 'BEGIN { split(t, a, " "); printf "%s %.2f %s %s\n", a[1], a[2] + a[3], f, b }'
}


declare -A wall=() cpu=() files=() bytes=()
zstd_ratios=""
gzip_ratios=""
for _ in $(seq "$runs"); do
    declare -A this=()
    for job in $order; do
        read -r w c f b < <(run_once "$job")
        this[$job]=$w
        wall[$job]+="$w"$'\n'
        cpu[$job]+="$c"$'\n'
        files[$job]=$f
        bytes[$job]=$b
    done
    zstd_ratios+="$(awk -v a="${this[zstd-8]}" -v b="${this[plain-8]}" 'BEGIN { printf "%.3f", a / b }')"$'\n'
    gzip_ratios+="$(awk -v a="${this[gzip-1]}" -v b="${this[gzip-8]}" 'BEGIN { printf "%.3f", a / b }')"$'\n'
    unset this
done

echo "| Job | Files | Bytes written | Wall s | CPU s |"
echo "|---|---:|---:|---:|---:|"
for job in $order; do
    printf '| %s | %s | %s | %s | %s |\n' "$job" "${files[$job]}" "${bytes[$job]}" \
        "$(printf '%s' "${wall[$job]}" | median)" "$(printf '%s' "${cpu[$job]}" | median)"
done
echo
echo "| Pair (same round) | Median ratio | Rounds |"
echo "|---|---:|---|"
printf '| zstd-8 wall ÷ plain-8 wall | %s | %s |\n' "$(printf '%s' "$zstd_ratios" | median)" "$(printf '%s' "$zstd_ratios" | tr '\n' ' ')"
printf '| gzip-1 wall ÷ gzip-8 wall | %s | %s |\n' "$(printf '%s' "$gzip_ratios" | median)" "$(printf '%s' "$gzip_ratios" | tr '\n' ' ')"
