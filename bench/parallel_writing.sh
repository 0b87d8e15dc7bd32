#!/usr/bin/env bash
# Segment files written on 1, 2, 4 and 8 threads (--jobs): the 1 GB record document split with
# each, in paired rounds (every thread count once a round, in turn), with the median wall and CPU
# seconds of the rounds and each count's wall time over --jobs 1's of the same round. The input
# and the segment files are on a tmpfs (/dev/shm) unless BENCH_DIR says otherwise, so that the
# figures are the program's, not the disk's; the same with the program built without flushing
# (-DTRANCHETTE_NO_FLUSH=ON) with --no-flush too.
#
#   bash bench/parallel_writing.sh                        # 1 GB, 100000 and 10000 records a file
#   bash bench/parallel_writing.sh --record 200M --runs 3 # a quick look
#   bash bench/parallel_writing.sh --no-flush             # both builds
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

record_size=1G
segments="100000 10000"
runs=5
variants=flush
while [ $# -gt 0 ]; do
    case "$1" in
        --record) record_size=$2; shift 2 ;;
        --segments) segments=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --no-flush) variants="flush noflush"; shift ;;
        *) echo "usage: $0 [--record SIZE] [--segments 'N ...'] [--runs N] [--no-flush]" >&2; exit 2 ;;
    esac
done

for variant in $variants; do
    flag=OFF; [ "$variant" = noflush ] && flag=ON
    cmake -S . -B "build-bench-$variant" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=$flag >/dev/null
    cmake --build "build-bench-$variant" --target tranchette-split generate_collection >/dev/null
done

work=${BENCH_DIR:-/dev/shm/tranchette-bench}/parallel
mkdir -p "$work"
record="$work/record-$record_size.json"
[ -f "$record" ] || build-bench-flush/bench/generate_collection record "$record_size" "$record"

# One timed run: prints "wall cpu files".
run_once() {
    local program=$1 size=$2 jobs=$3 out="$work/out"
    rm -rf "$out"
    mkdir -p "$out"
    local t
    t=$( { /usr/bin/time -f '%e %U %S' "$program" --quiet --jobs "$jobs" --size "$size" "$record" "$out" >/dev/null; } 2>&1 | tail -n 1)
    local files
    files=$(find "$out" -maxdepth 1 -type f | wc -l)
    rm -rf "$out"
    awk -v t="$t" -v f="$files" 'BEGIN { split(t, a, " "); printf "%s %.2f %s\n", a[1], a[2] + a[3], f }'
}


echo "| Build | Records a file | Files | --jobs | Wall s | CPU s | Wall ÷ --jobs 1 |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for variant in $variants; do
    program=build-bench-$variant/cli/tranchette-split
    for size in $segments; do
        declare -A wall=() cpu=() ratio=()
        files=0
        for _ in $(seq "$runs"); do
            one=0
            for jobs in 1 2 4 8; do
                read -r w c files < <(run_once "$program" "$size" "$jobs")
                [ "$jobs" = 1 ] && one=$w
                wall[$jobs]+="$w"$'\n'
                cpu[$jobs]+="$c"$'\n'
                ratio[$jobs]+="$(awk -v a="$w" -v b="$one" 'BEGIN { printf "%.3f", a / b }')"$'\n'
            done
        done
        for jobs in 1 2 4 8; do
            printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$variant" "$size" "$files" "$jobs" \
                "$(printf '%s' "${wall[$jobs]}" | median)" "$(printf '%s' "${cpu[$jobs]}" | median)" \
                "$(printf '%s' "${ratio[$jobs]}" | median)"
        done
        unset wall cpu ratio
    done
done
