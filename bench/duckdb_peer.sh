#!/usr/bin/env bash
# JSON Lines cut into files of at most 100 MB: tranchette-split --max-bytes against DuckDB's
# COPY ... FILE_SIZE_BYTES (from npm, @duckdb/node-api), each on the same number of threads, in
# paired rounds (both tools once a round, in turn), with the median wall and CPU seconds and the
# median of the per-round ratios of our wall time to DuckDB's. Also counts the files of each
# that are larger than the limit. The input and the files are on a tmpfs (/dev/shm) unless
# BENCH_DIR says otherwise. DuckDB is installed into the bench folder where npm reaches its
# registry; without it the script says so and stops.
#
#   bash bench/duckdb_peer.sh                          # 1 GB, 1 and 8 threads, 5 rounds
#   bash bench/duckdb_peer.sh --size 200M --runs 3     # a quick look
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time
# Node.js and npm from Debian where the machine has none of its own.
command -v node >/dev/null && command -v npm >/dev/null || ensure_packages nodejs npm

size=1G
limit=100000000
threads="1 8"
runs=5
duckdb_version=2.0.0-r.1
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--size SIZE] [--limit BYTES] [--threads 'N ...'] [--runs N]" >&2; exit 2 ;;
    esac
done

cmake -S . -B build-bench-flush -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF -DTRANCHETTE_NO_FLUSH=OFF >/dev/null
cmake --build build-bench-flush --target tranchette-split generate_collection >/dev/null
ours=build-bench-flush/cli/tranchette-split

work=${BENCH_DIR:-/dev/shm/tranchette-bench}/duckdb
mkdir -p "$work"
peer="$work/node"
if [ ! -d "$peer/node_modules/@duckdb/node-api" ]; then
    mkdir -p "$peer"
    if ! npm install --prefix "$peer" --no-audit --no-fund --silent "@duckdb/node-api@$duckdb_version"; then
        echo "npm cannot install @duckdb/node-api here: no peer to time" >&2
        exit 1
    fi
fi
# Node resolves the package from the folder the script is in.
cp bench/duckdb_copy.mjs "$peer/"

input="$work/lines-$size.jsonl"
[ -f "$input" ] || build-bench-flush/bench/generate_collection jsonl "$size" "$input"

# One timed run: prints "wall cpu files over_limit".
run_once() {
    local tool=$1 n=$2 out="$work/out"
    rm -rf "$out"
    local t
    if [ "$tool" = ours ]; then
        mkdir -p "$out"
        t=$( { /usr/bin/time -f '%e %U %S' "$ours" --quiet --jobs "$n" --max-bytes "$limit" \
            --format jsonl "$input" "$out" >/dev/null; } 2>&1 | tail -n 1)
    else
        t=$( { /usr/bin/time -f '%e %U %S' node "$peer/duckdb_copy.mjs" "$input" "$out" "$limit" \
            "$n" >/dev/null; } 2>&1 | tail -n 1)
    fi
    local files over
    files=$(find "$out" -maxdepth 1 -type f | wc -l)
    over=$(find "$out" -maxdepth 1 -type f -size +"${limit}"c | wc -l)
    rm -rf "$out"
    awk -v t="$t" -v f="$files" -v o="$over" 'BEGIN { split(t, a, " "); printf "%s %.2f %s %s\n", a[1], a[2] + a[3], f, o }'
}


echo "Input: $(stat -c %s "$input") bytes of JSON Lines; limit $limit bytes; $(nproc) cores; DuckDB $duckdb_version"
echo
echo "| Tool | Threads | Files | Over the limit | Wall s | CPU s | Our wall ÷ DuckDB's |"
echo "|---|---:|---:|---:|---:|---:|---:|"
run_once ours 1 >/dev/null # warm-up: the input into the page cache
for n in $threads; do
    declare -A wall=() cpu=() files=() over=()
    ratios=""
    for _ in $(seq "$runs"); do
        for tool in ours duckdb; do
            read -r w c f o < <(run_once "$tool" "$n")
            wall[$tool]+="$w"$'\n'
            cpu[$tool]+="$c"$'\n'
            files[$tool]=$f
            over[$tool]=$o
        done
        ratios+="$(awk -v a="$(printf '%s' "${wall[ours]}" | tail -n 1)" \
            -v b="$(printf '%s' "${wall[duckdb]}" | tail -n 1)" 'BEGIN { printf "%.3f", a / b }')"$'\n'
    done
    for tool in ours duckdb; do
        name=tranchette-split; [ "$tool" = duckdb ] && name="DuckDB COPY"
        shown=""; [ "$tool" = ours ] && shown=$(printf '%s' "$ratios" | median)
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$n" "${files[$tool]}" "${over[$tool]}" \
            "$(printf '%s' "${wall[$tool]}" | median)" "$(printf '%s' "${cpu[$tool]}" | median)" "$shown"
    done
    unset wall cpu files over
done
