#!/usr/bin/env bash
# What a job of many small files costs: tranchette-split --size 1 on a collection of N short
# records (N one-entry files), into an empty folder ("fresh") and again into the same folder
# ("over": every name already there), then a two-record job of the same input name into that
# folder ("note": it lists and matches the N older files and prints the note) and the same with
# --replace ("replace": it removes them). Each is timed against a baseline of the same work by
# the system's own tools, run right after it in the same round:
#
#   fresh, over  coreutils split -l 1 of the same records as N lines, into its own folder
#   note         find -maxdepth 1 -type f | wc -l on the folder (listing it)
#   replace      find -maxdepth 1 -type f -delete on split's N files (removing as many)
#
# The median of the per-round ratios (ours / baseline) is reported with the medians of our wall
# time and peak memory (/usr/bin/time). Our job flushes its files to the disk (a sync of the file
# system a batch); split does not.
#
#   bash bench/many_files.sh                               # 100000 files (3 rounds), 1000000 (1)
#   bash bench/many_files.sh --files 100000 --runs 5
#   bash bench/many_files.sh --files 1000000 --runs 1     # about 10 minutes here
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time

counts=()
runs=""
while [ $# -gt 0 ]; do
    case "$1" in
        --files) counts+=("$2"); shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--files N]... [--runs N]" >&2; exit 2 ;;
    esac
done
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target tranchette-split >/dev/null
ours=$PWD/build-bench/cli/tranchette-split
work=${BENCH_DIR:-/tmp/tranchette-bench}/many
mkdir -p "$work"

# The inputs: the collection of N records as export.json, the same records as N lines for
# split, and a two-record export.json in a folder of its own (same base name, so its job finds
# the N files as older ones).
make_inputs() {
    local n=$1 dir="$work/$1"
    mkdir -p "$dir/full" "$dir/two"
    [ -f "$dir/full/export.json" ] && return
    python3 - "$n" "$dir" <<'EOF'
import sys
n, d = int(sys.argv[1]), sys.argv[2]
records = ['{"Id": %d, "Name": "item %d"}' % (i, i) for i in range(1, n + 1)]
with open(d + "/full/export.json", "w") as f:
    f.write('{\n  "@odata.context": "https://example.com/odata/$metadata#Items",\n  "value": [\n    ')
    f.write(",\n    ".join(records))
    f.write("\n  ]\n}\n")
with open(d + "/lines.jsonl", "w") as f:
    f.write("\n".join(records) + "\n")
with open(d + "/two/export.json", "w") as f:
    f.write('{"@odata.context": "x", "value": [{"Id": 1}, {"Id": 2}]}\n')
EOF
}

# Runs a command under /usr/bin/time after a sync, its output dropped; prints "wall peak_kb".
timed() {
    sync
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time"
}
timed_shell() { timed bash -c "$1"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0 ? a / b : 0) }'; }

declare -A wall mem ratios

one_round() {
    local n=$1 dir="$work/$1" out="$work/$1/out" base="$work/$1/split-out"
    rm -rf "$out" "$base"
    mkdir -p "$out" "$base"
    local t b
    t=$(timed "$ours" -q --size 1 "$dir/full/export.json" "$out")
    b=$(timed_shell "cd '$base' && split -l 1 -a 8 '$dir/lines.jsonl' part_")
    record fresh "$t" "$b"
    t=$(timed "$ours" -q --size 1 "$dir/full/export.json" "$out")
    b=$(timed_shell "cd '$base' && split -l 1 -a 8 '$dir/lines.jsonl' part_")
    record over "$t" "$b"
    t=$(timed "$ours" --size 1 "$dir/two/export.json" "$out")
    b=$(timed_shell "find '$out' -maxdepth 1 -type f | wc -l")
    record note "$t" "$b"
    t=$(timed "$ours" -q --replace --size 1 "$dir/two/export.json" "$out")
    b=$(timed_shell "find '$base' -maxdepth 1 -type f -delete")
    record replace "$t" "$b"
    local left
    left=$(find "$out" -maxdepth 1 -type f | wc -l)
    [ "$left" -eq 2 ] || { echo "after --replace $left files remain, not 2" >&2; exit 1; }
    rm -rf "$out" "$base"
}

record() {
    local key="$n $1"
    wall[$key]+="${2% *}"$'\n'
    mem[$key]+="${2#* }"$'\n'
    ratios[$key]+="$(ratio "${2% *}" "${3% *}")"$'\n'
}

printf '%-8s %-8s %8s %10s %12s  %s\n' files case "ours s" "peak MB" "ours/base" "(median of rounds)"
for n in "${counts[@]}"; do
    make_inputs "$n"
    rounds=${runs:-$([ "$n" -ge 1000000 ] && echo 1 || echo 3)}
    for _ in $(seq "$rounds"); do
        one_round "$n"
    done
    for c in fresh over note replace; do
        key="$n $c"
        printf '%-8s %-8s %8s %10s %11sx  (%s rounds)\n' "$n" "$c" \
            "$(printf '%s' "${wall[$key]}" | median)" \
            "$(printf '%s' "${mem[$key]}" | median | awk '{ printf "%.0f", $1 / 1024 }')" \
            "$(printf '%s' "${ratios[$key]}" | median)" "$rounds"
    done
done
