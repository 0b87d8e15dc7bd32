#!/usr/bin/env bash
# How the job scales with --jobs: the record document and a top-level array cut into JSON Lines
# (--path '' --format jsonl), 10,000 entries a file (about 13 MB; --segment N), of 100 MB, 1 GB
# and 4 GB, each split with --jobs 1, 2, 4 and 8 in paired rounds (every count once a round, in
# turn). Input and files on a tmpfs (/dev/shm unless BENCH_DIR says otherwise); each input is
# made, measured and removed before the next, and the files of each run removed after it.
# Printed: a table of the medians of the rounds (wall and CPU seconds, wall over --jobs 1's of
# the same round), with two floors a round: `cp -r` of the job's files to the tmpfs and
# `dd bs=256K conv=fsync` of as many bytes, and the job's wall time over each (--jobs 8). The
# same rows go to a TSV for bench/scaling_chart.py, which draws docs/bench/parallel-scaling.svg.
#
#   bash bench/scaling.sh                       # 5 rounds (3 for 4 GB), about 10 minutes
#   bash bench/scaling.sh --sizes '100M 1G' --runs 3 --runs-large 1
#   python3 bench/scaling_chart.py scaling.tsv docs/bench/parallel-scaling.svg
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

sizes="100M 1G 4G"
runs=5
runs_large=3 # rounds for inputs of 4 GB and more
tsv=scaling.tsv
segment=10000
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --runs-large) runs_large=$2; shift 2 ;;
        --tsv) tsv=$2; shift 2 ;;
        --segment) segment=$2; shift 2 ;;
        *) echo "usage: $0 [--sizes 'SIZE ...'] [--runs N] [--runs-large N] [--tsv FILE] [--segment N]" >&2; exit 2 ;;
    esac
done

cmake -S . -B build-bench-flush -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=OFF >/dev/null
cmake --build build-bench-flush --target tranchette-split generate_collection >/dev/null
program=build-bench-flush/cli/tranchette-split

work=${BENCH_DIR:-/dev/shm/tranchette-bench}/scaling
rm -rf "$work"
mkdir -p "$work"
out="$work/out"

# Prints "wall cpu" of one command: wall to the millisecond, CPU (user + system) by /usr/bin/time.
timed() {
    local t start end
    start=$(date +%s%N)
    t=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null; } 2>&1 | tail -n 1)
    end=$(date +%s%N)
    awk -v t="$t" -v ns=$((end - start)) 'BEGIN { split(t, a, " "); printf "%.3f %.2f\n", ns / 1e9, a[1] + a[2] }'
}


printf 'document\tsize\tjobs\twall\tcpu\tratio\n' >"$tsv"
echo "| Document | Input | --jobs | Wall s | CPU s | Wall ÷ --jobs 1 |"
echo "|---|---:|---:|---:|---:|---:|"
floors=""
for size in $sizes; do
    rounds=$runs
    case "$size" in *G) [ "${size%G}" -ge 4 ] && rounds=$runs_large ;; esac
    for document in record array; do
        input="$work/$document-$size.json"
        build-bench-flush/bench/generate_collection "$document" "$size" "$input"
        args=(--quiet --size "$segment")
        [ "$document" = array ] && args+=(--path '' --format jsonl)
        declare -A wall=() cpu=() ratio=()
        cp_wall="" dd_wall="" over_cp="" over_dd=""
        for _ in $(seq "$rounds"); do
            one=0
            for jobs in 1 2 4 8; do
                rm -rf "$out"
                mkdir -p "$out"
                read -r w c < <(timed "$program" "${args[@]}" --jobs "$jobs" "$input" "$out")
                [ "$jobs" = 1 ] && one=$w
                wall[$jobs]+="$w"$'\n'
                cpu[$jobs]+="$c"$'\n'
                ratio[$jobs]+="$(awk -v a="$w" -v b="$one" 'BEGIN { printf "%.3f", a / b }')"$'\n'
            done
            # The floors, with the files of --jobs 8 still there.
            bytes=$(du -sb "$out" | cut -f1)
            read -r cw _ < <(timed cp -r "$out" "$work/copy")
            rm -rf "$work/copy"
            read -r dw _ < <(timed dd if=/dev/zero of="$work/dd" bs=256K \
                count=$(((bytes + 262143) / 262144)) conv=fsync status=none)
            rm -f "$work/dd" && rm -rf "$out"
            cp_wall+="$cw"$'\n'
            dd_wall+="$dw"$'\n'
            over_cp+="$(awk -v a="$w" -v b="$cw" 'BEGIN { printf "%.2f", a / b }')"$'\n'
            over_dd+="$(awk -v a="$w" -v b="$dw" 'BEGIN { printf "%.2f", a / b }')"$'\n'
        done
        rm -f "$input"
        for jobs in 1 2 4 8; do
            w=$(printf '%s' "${wall[$jobs]}" | median)
            c=$(printf '%s' "${cpu[$jobs]}" | median)
            r=$(printf '%s' "${ratio[$jobs]}" | median)
            printf '| %s | %s | %s | %s | %s | %s |\n' "$document" "$size" "$jobs" "$w" "$c" "$r"
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$document" "$size" "$jobs" "$w" "$c" "$r" >>"$tsv"
        done
        floors+="| $document | $size | $((bytes / 1000000)) | $(printf '%s' "$cp_wall" | median) | $(printf '%s' "$dd_wall" | median) | $(printf '%s' "$over_cp" | median) | $(printf '%s' "$over_dd" | median) | $rounds |"$'\n'
        unset wall cpu ratio
    done
done
echo
echo "| Document | Input | Output MB | cp -r s | dd s | --jobs 8 ÷ cp | --jobs 8 ÷ dd | Rounds |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s' "$floors"
rm -rf "$work"
