#!/usr/bin/env bash
# Benchmarks the split (the tranchette-split program) against cp, cat, a Python json-module
# splitter and jq, and writes docs/bench/results.md and docs/bench/chart.png.
#
#   bash bench/run.sh [--sizes 100M,1G] [--modes record,media] [--runs 5] [--slow-runs N]
#                     [--tools ours,cp,cat,python,jq] [--results-dir DIR] [--no-check]
#
# Generated documents and outputs go to $BENCH_DIR (default /tmp/tranchette-bench); the
# documents are kept there for later runs. The default run (100M and 1G, both modes) needs
# about 5 GB of disk there, up to about 10 GB of RAM (for the Python splitter and jq at 1 GB)
# and takes about 20 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev libcli11-dev jq time python3 python3-matplotlib
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRANCHETTE_BUILD_APP=OFF >/dev/null
cmake --build build-bench -j2 --target tranchette-split generate_collection
exec /usr/bin/python3 bench/run_bench.py "$@"
