#!/usr/bin/env bash
# Benchmarks the split (the tranchette-split program) against dd (with and without conv=fsync), cp,
# cat, a Python json-module splitter and jq, and writes
# docs/bench/results.md and docs/bench/chart.png.
#
#   bash bench/run.sh [--sizes 100M,1G] [--modes record,media,escapes] [--runs 5]
#                     [--slow-runs N] [--slow-max-size 1G] [--tools ours,dd,ddsync,cp,cat,python,jq]
#                     [--results-dir DIR] [--no-check] [--report-only]
#
# Generated documents and outputs go to $BENCH_DIR (default /tmp/tranchette-bench); the
# documents are kept there for later runs. The default run (100M and 1G; record, media and
# escape-dense records) needs about 8 GB of disk there, up to about 10 GB of RAM (for the
# Python splitter and jq at 1 GB) and takes about 30 minutes on two cores. The Python splitter
# and jq are left out above --slow-max-size, so an 8 GB run times ours, both dd, cp and cat:
#
#   bash bench/run.sh --sizes 100M,1G,8G --modes record --runs 3
#
# A document larger than the memory the job may use is split by bench/memory_limit.sh.
#
# --general times the general splits instead (--max-bytes, --path on a top-level array, JSON Lines
# in and out, short JSON Lines) as ratios to the record job in the same run, and writes
# docs/bench/general-split.md; bench/general_split.py --help lists its options:
#
#   bash bench/run.sh --general --size 1G --runs 5
#
# --no-flush times the program built with -DTRANCHETTE_NO_FLUSH=ON, which leaves its files to
# the system to write out as dd does, and writes docs/bench/no-flush/ instead:
#
#   bash bench/run.sh --no-flush --sizes 1G --tools ours,dd --runs 5
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev libcli11-dev jq time python3 python3-matplotlib
build=build-bench flush=OFF script=run_bench.py
for arg in "$@"; do
    case "$arg" in
        --no-flush) build=build-bench-noflush flush=ON ;;
        --general) script=general_split.py ;;
    esac
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANCHETTE_BUILD_APP=OFF \
    -DTRANCHETTE_NO_FLUSH=$flush >/dev/null
cmake --build "$build" -j2 --target tranchette-split generate_collection
exec /usr/bin/python3 "bench/$script" "$@"
