#!/usr/bin/env bash
# Splits a document larger than the memory the job may use, in a memory cgroup, and checks that
# the files are byte for byte those of the same split without the limit.
#
#   bash bench/memory_limit.sh [--size 4G] [--limit 1G] [--segment 10000] [--program PATH]
#                              [--shape records|media-brackets] [--stdin]
#
# --stdin feeds the document to the job through a pipe (`cat DOC | tranchette-split - OUT`), so
# that it is read once, into the job's spool in the output folder, instead of being mapped; the
# cat runs in the cgroup too, and the folders need room for the spool besides the files.
#
# Needs root (it creates a cgroup) and about three times --size of free disk in $BENCH_DIR
# (default /tmp/tranchette-bench): the document, and the files of both runs. Works with the
# cgroup v2 memory controller (memory.max) and with v1 (memory.limit_in_bytes). The document is
# generated once and kept: records (record mode), or with media-brackets a first element with
# "Media" followed by `[]` elements up to --size (media mode, many elements and one file: the
# job writes 0_0 and ends with "Error: 'Media'" at the second element, in both runs). Prints the
# peak memory of both runs and of the cgroup, and exits with 1 when the files differ or the
# limited run ends otherwise than it should.
set -euo pipefail
cd "$(dirname "$0")/.."

size=4G
limit=1G
segment=10000
program=
shape=records
stdin=0
while (($#)); do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --segment) segment=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --shape) shape=$2; shift 2 ;;
    --stdin) stdin=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

bench_dir=${BENCH_DIR:-/tmp/tranchette-bench}
mkdir -p "$bench_dir"
generator=build-bench/bench/generate_collection
if [[ -z $program ]]; then
    source scripts/ensure-packages.sh
    ensure_packages cmake ninja-build g++ libgtest-dev libcli11-dev time
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANCHETTE_BUILD_APP=OFF \
        >/dev/null
    cmake --build build-bench -j2 --target tranchette-split generate_collection >/dev/null
    program=build-bench/cli/tranchette-split
fi

expected_status=0
case $shape in
records)
    input=$bench_dir/record-$size.json
    if [[ ! -f $input ]]; then
        echo "generating $input"
        "$generator" record "$size" "$input.part"
        mv "$input.part" "$input"
    fi
    ;;
media-brackets)
    expected_status=1
    input=$bench_dir/media-brackets-$size.json
    if [[ ! -f $input ]]; then
        echo "generating $input"
        brackets=$(($(numfmt --from=iec "$size") / 3))
        {
            printf '{"@odata.context":"c","value":[{"Media":[1]}'
            yes ',[]' | tr -d '\n' | head -c $((brackets * 3)) || true
            printf ']}'
        } >"$input.part"
        mv "$input.part" "$input"
    fi
    ;;
*) echo "unknown shape: $shape" >&2; exit 2 ;;
esac

# A cgroup of our own, v2 if the memory controller is there, else v1.
name=tranchette-bench-$$
if [[ -f /sys/fs/cgroup/cgroup.controllers ]] &&
    grep -qw memory /sys/fs/cgroup/cgroup.controllers; then
    group=/sys/fs/cgroup/$name
    mkdir "$group"
    echo "$limit" >"$group/memory.max"
    peak_file=$group/memory.peak
elif [[ -d /sys/fs/cgroup/memory ]]; then
    group=/sys/fs/cgroup/memory/$name
    mkdir "$group"
    numfmt --from=iec "$limit" >"$group/memory.limit_in_bytes"
    peak_file=$group/memory.max_usage_in_bytes
else
    echo "no memory cgroup controller found" >&2
    exit 1
fi
trap 'rmdir "$group" 2>/dev/null || true' EXIT

free_run=$bench_dir/limit-free
limited_run=$bench_dir/limit-limited
rm -rf "$free_run" "$limited_run"
mkdir -p "$free_run" "$limited_run"

# Runs the job on the document into folder $1, under /usr/bin/time (the job alone, not the cat).
split_into() {
    local time=(/usr/bin/time -f "  %e s wall, %U s user, %S s system, peak %M KiB")
    if ((stdin)); then
        cat "$input" | "${time[@]}" "$program" --quiet --size "$segment" - "$1"
    else
        "${time[@]}" "$program" --quiet --size "$segment" "$input" "$1"
    fi
}

echo "splitting $(stat -c %s "$input") bytes without a limit$( ((stdin)) && echo ', from a pipe')"
free_status=0
split_into "$free_run" || free_status=$?
if ((free_status != expected_status)); then
    echo "FAILED: the run without a limit ended with status $free_status" >&2
    exit 1
fi

echo "splitting it again in a cgroup limited to $limit"
# The page cache a process brings in counts against its cgroup: take the document out of the
# cache (this file only), so that the limited run reads all of it through the limit.
sync
dd if="$input" iflag=nocache count=0 status=none
status=0
(
    echo $BASHPID >"$group/cgroup.procs"
    split_into "$limited_run"
) || status=$?
echo "  cgroup peak (job and its page cache): $(($(cat "$peak_file") / 1048576)) MiB"
if ((status != expected_status)); then
    echo "FAILED: the limited run ended with status $status" >&2
    exit 1
fi

if diff -r "$free_run" "$limited_run" >/dev/null; then
    echo "same files, byte for byte: $(find "$limited_run" -type f | wc -l) files," \
        "$(du -sb "$limited_run" | cut -f1) bytes"
    rm -rf "$free_run" "$limited_run"
else
    echo "FAILED: the files differ (kept in $free_run and $limited_run)" >&2
    exit 1
fi
