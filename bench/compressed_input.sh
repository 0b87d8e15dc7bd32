#!/usr/bin/env bash
# What reading compressed and piped input costs, for docs/bench/compressed-input.md.
#
#   bash bench/compressed_input.sh [--size 1G] [--runs 5] [--decoders] [--jobs]
#                                  [--large SIZE] [--keep]
#
# --decoders  the gzip decoders on the record document and its JSON Lines form (gzip -6):
#             inflate_to_null zlib (the floor of any reader that uses zlib, as the engine does),
#             inflate_to_null isal (ISA-L, where libisal is found), pigz -dc and gzip -dc to
#             /dev/null, and zstd -dc of the same documents (zstd -3), each a ratio to
#             inflate_to_null zlib on the same file in the same round.
# --jobs      the job (tranchette-split --quiet --size 10000) on the record document, and a
#             JSON Lines job (--input-format jsonl --format jsonl) on its JSON Lines form: on
#             the .gz against inflate_to_null zlib of the same file; on the .zst, and fed by
#             `cat FILE |` as `-`, against the job on the plain file; each a ratio in the same
#             round; and `cat FILE > OUT/copy` and `cat FILE | cat > OUT/copy`, the floors of
#             writing the spool from a file and from a pipe.
# --large S   a record document of S bytes (20G for the doc) gzip-compressed with pigz -6:
#             the job on the .gz, then on the plain file, and every segment file compared by
#             its sha256 (one output set on disk at a time), with both jobs' figures; the
#             plain document is made after the first job, so the disk needs about 2.4 S
#             (2.2 S once the .gz is there: the spool and the files).
# --disk      the room on the disk that the job on the record document's .gz, and on its JSON
#             Lines form's, takes at its peak (the spool is unnamed: df of the file system,
#             sampled every 20 ms), against the job on the plain file; one run each.
# Without --decoders, --jobs, --disk or --large it runs --decoders and --jobs. Each round runs every
# command once, back to back, after one warm-up round; the medians of 5 rounds are reported:
# wall time, CPU time (user + system), peak memory (/usr/bin/time %M, the largest process of
# a pipeline), and the median of the per-round ratios, which holds up better than a ratio of
# medians on a busy machine. Documents are generated once with bench/generate_collection and
# kept in $BENCH_DIR (default /tmp/tranchette-bench; about 3 GB for 1G), outputs removed after
# each run; the --large documents are removed at the end unless --keep is given.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
source bench/bench_lib.sh
ensure_packages "${build_packages[@]}" time pigz zstd libisal-dev

size=1G
runs=5
large=
keep=0
decoders=0
jobs=0
disk=0
while (($#)); do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --decoders) decoders=1; shift ;;
    --jobs) jobs=1; shift ;;
    --disk) disk=1; shift ;;
    --large) large=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
if ((!decoders && !jobs && !disk)) && [[ -z $large ]]; then
    decoders=1 jobs=1
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANCHETTE_BUILD_APP=OFF \
    -DTRANCHETTE_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j4 --target tranchette-split generate_collection inflate_to_null \
    >/dev/null
ours=$PWD/build-bench/cli/tranchette-split
generator=$PWD/build-bench/bench/generate_collection
inflate=$PWD/build-bench/bench/inflate_to_null
work=${BENCH_DIR:-/tmp/tranchette-bench}
mkdir -p "$work"
out=$work/compressed-out

echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB," \
    "$(df -h --output=avail "$work" | tail -n 1 | tr -d ' ') free in $work;" \
    "$(git rev-parse --short HEAD)"

# Makes $work/NAME from the generator's MODE at SIZE, once.
generated() {
    local mode=$1 target=$2 bytes=$3
    if [[ ! -f $target ]]; then
        echo "generating $target" >&2
        "$generator" "$mode" "$bytes" "$target.part" >/dev/null
        mv "$target.part" "$target"
    fi
}
# Makes FILE.gz (gzip -6) and FILE.zst (zstd -3) beside FILE, once.
compressed() {
    local file=$1
    [[ -f $file.gz ]] || { gzip -6 -c "$file" >"$file.gz.part" && mv "$file.gz.part" "$file.gz"; }
    [[ -f $file.zst ]] || { zstd -q -3 -c "$file" >"$file.zst.part" && mv "$file.zst.part" "$file.zst"; }
}

# Runs a shell command under /usr/bin/time into an empty output folder, its output dropped;
# prints "wall cpu peak_kib". A command that fails ends the bench.
timed() {
    rm -rf "$out" && mkdir -p "$out"
    if ! /usr/bin/time -o "$work/time" -f '%e %U %S %M' bash -c "$1" >/dev/null 2>"$work/err"; then
        echo "FAILED: $1" >&2
        cat "$work/err" >&2
        exit 1
    fi
    tail -n 1 "$work/time" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}


# Runs the named commands (names in the array `order`, commands in `command`, baselines in
# `base`: the name a command's ratio is taken against) for a warm-up and $runs rounds, and
# prints a table of medians.
declare -A command base
order=()
run_table() {
    local title=$1 name round
    declare -A wall cpu mem ratios
    declare -A this
    for name in "${order[@]}"; do timed "${command[$name]}" >/dev/null; done
    for ((round = 1; round <= runs; round++)); do
        for name in "${order[@]}"; do this[$name]=$(timed "${command[$name]}"); done
        for name in "${order[@]}"; do
            read -r w c m <<<"${this[$name]}"
            wall[$name]+="$w"$'\n' cpu[$name]+="$c"$'\n' mem[$name]+="$m"$'\n'
            read -r bw _ <<<"${this[${base[$name]}]}"
            ratios[$name]+="$(awk -v a="$w" -v b="$bw" 'BEGIN { printf "%.3f", a / b }')"$'\n'
        done
    done
    echo
    echo "## $title (median of $runs rounds)"
    echo
    echo "| Command | Wall (s) | CPU (s) | Peak memory (MiB) | Wall ratio |"
    echo "|---|---:|---:|---:|---|"
    for name in "${order[@]}"; do
        printf '| %s | %s | %s | %.1f | %.2f to %s |\n' "${name//|/\\|}" \
            "$(printf '%s' "${wall[$name]}" | median)" "$(printf '%s' "${cpu[$name]}" | median)" \
            "$(printf '%s' "${mem[$name]}" | median | awk '{ print $1 / 1024 }')" \
            "$(printf '%s' "${ratios[$name]}" | median)" "${base[$name]}"
    done
    for name in "${order[@]}"; do echo "    $name: ${command[$name]}"; done
}

record=$work/record-$size.json
lines=$work/jsonl-$size.jsonl
if ((decoders || jobs || disk)); then
    generated record "$record" "$size"
    generated jsonl "$lines" "$size"
    compressed "$record"
    compressed "$lines"
fi

if ((decoders)); then
    isal=0
    "$inflate" isal /dev/null >/dev/null 2>&1 && isal=1
    for file in "$record" "$lines"; do
        command=() base=() order=()
        add() { order+=("$1"); command[$1]=$2; base[$1]=${3:-zlib}; }
        add zlib "$inflate zlib $file.gz"
        ((isal)) && add isal "$inflate isal $file.gz"
        add "pigz -dc" "pigz -dc $file.gz >/dev/null"
        add "gzip -dc" "gzip -dc $file.gz >/dev/null"
        add "zstd -dc" "zstd -dc $file.zst >/dev/null"
        add "cat" "cat $file >/dev/null"
        run_table "Decoders: $(basename "$file") ($(stat -c %s "$file") bytes; $(stat -c %s \
            "$file.gz") gzip -6, $(stat -c %s "$file.zst") zstd -3)"
    done
fi

if ((jobs)); then
    for file in "$record" "$lines"; do
        flags="--quiet --size 10000"
        [[ $file == "$lines" ]] && flags="--quiet --size 10000 --input-format jsonl --format jsonl"
        command=() base=() order=()
        add() { order+=("$1"); command[$1]=$2; base[$1]=$3; }
        add "zlib floor" "$inflate zlib $file.gz" "zlib floor"
        add "job on .gz" "$ours $flags $file.gz $out" "zlib floor"
        add "job on plain" "$ours $flags $file $out" "job on plain"
        add "job on .zst" "$ours $flags $file.zst $out" "job on plain"
        add "cat | job -" "cat $file | $ours $flags - $out" "job on plain"
        # What writing the spool costs at most: the document's bytes into a file in the folder.
        add "cat > file" "cat $file >$out/copy" "job on plain"
        # The same through a pipe, as the job reads `-`: what a pipe costs on its own.
        add "cat | cat > file" "cat $file | cat >$out/copy" "job on plain"
        run_table "Jobs: $(basename "$file")"
    done
fi

if ((disk)); then
    echo
    echo "## Room on the disk: $(basename "$record") and $(basename "$lines") (files and, for" \
        "the .gz, the spool)"
    for input in "$record.gz" "$record" "$lines.gz" "$lines"; do
        rm -rf "$out" && mkdir -p "$out" && sync
        before=$(df -B1 --output=used "$work" | tail -n 1)
        peak=$before
        flags="--quiet --size 10000"
        [[ $input == "$lines"* ]] && flags="$flags --input-format jsonl --format jsonl"
        # shellcheck disable=SC2086
        "$ours" $flags "$input" "$out" &
        job=$!
        while kill -0 "$job" 2>/dev/null; do
            used=$(df -B1 --output=used "$work" | tail -n 1)
            ((used > peak)) && peak=$used
            sleep 0.02
        done
        wait "$job"
        echo "    $(basename "$input"): peak $(((peak - before) / 1000000)) MB above the start;" \
            "files $(find "$out" -type f -printf '%s\n' | awk '{ t += $1 } END { print int(t / 1e6) }') MB"
    done
fi

if [[ -n $large ]]; then
    # The job on the .gz holds the .gz, its spool (the whole document) and its files; the job on
    # the plain file the document and its files: the plain document is made only once the first
    # job's files are gone, so that the disk holds one output set at a time.
    doc=$work/record-$large.json
    bytes=$(numfmt --from=si "$large")
    avail=$(($(df --output=avail -B1 "$work" | tail -n 1)))
    # The spool (the document) and the files (1.17 times it, indented by 4 where the generator
    # indents by 2), 5 percent to spare, and the .gz (a fifth) when it is still to make.
    need=$((bytes * 222 / 100))
    [[ -f $doc.gz ]] || need=$((need + bytes / 5))
    if ((avail < need)); then
        echo "only $avail bytes free in $work, $need needed for --large $large" >&2
        exit 1
    fi
    if [[ ! -f $doc.gz ]]; then
        echo "generating $doc.gz" >&2
        "$generator" record "$large" /dev/stdout | pigz -6 >"$doc.gz.part"
        mv "$doc.gz.part" "$doc.gz"
    fi
    echo
    echo "## Large: $(basename "$doc.gz") ($(stat -c %s "$doc.gz") bytes)"
    for input in "$doc.gz" "$doc"; do
        [[ $input == "$doc" ]] && generated record "$doc" "$large"
        # The files of both jobs take the base name without the suffixes: the same names.
        read -r w c m <<<"$(timed "$ours --quiet --size 10000 $input $out")"
        echo "    tranchette-split --quiet --size 10000 $(basename "$input") OUT: $w s wall," \
            "$c s CPU, peak $(awk -v m="$m" 'BEGIN { printf "%.1f", m / 1024 }') MiB," \
            "$(find "$out" -type f | wc -l) files," \
            "$(find "$out" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }') bytes"
        (cd "$out" && find . -type f -print0 | xargs -0 -P "$(nproc)" -n 16 sha256sum |
            sort -k 2) >"$work/sums-$(basename "$input")"
        rm -rf "$out"
    done
    echo "    the document: $(stat -c %s "$doc") bytes"
    if cmp -s "$work/sums-$(basename "$doc.gz")" "$work/sums-$(basename "$doc")"; then
        echo "    same files, byte for byte (sha256 of each):" \
            "$(wc -l <"$work/sums-$(basename "$doc")") files"
    else
        echo "FAILED: the files differ (sha256 lists in $work/sums-*)" >&2
        exit 1
    fi
    ((keep)) || rm -f "$doc" "$doc.gz"
fi
rm -rf "$out"
