#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer under AddressSanitizer + UndefinedBehaviorSanitizer),
# replays the committed seeds and regression inputs, then fuzzes each target for a bounded time
# from a fresh work corpus. Fails on any finding; the failing input is kept in
# build-fuzz/findings/ and should be added to fuzz/regressions/.
#
#   bash scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

source scripts/ensure-packages.sh
ensure_packages cmake ninja-build g++ clang-14 libclang-rt-14-dev llvm-14

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure

# Readable stacks in the reports.
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
testsuite=tests/data/JSONTestSuite/test_parsing
[ -d "$testsuite" ] || { echo "error: the JSONTestSuite corpus is missing: $testsuite" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings

status=0
for fuzzer in build-fuzz/*_fuzzer; do
    name=$(basename "$fuzzer")
    corpus="$work/$name/corpus"
    mkdir -p "$corpus"
    # The decoders' target starts from recipes of compressed input; the others from documents.
    if [ "$name" = compressed_input_fuzzer ]; then
        cp fuzz/corpus_compressed/* "$corpus"/
    else
        cp fuzz/corpus/* "$corpus"/
        cp "$testsuite"/* "$corpus"/
    fi
    echo "== $name: ${seconds}s"
    if TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -dict=fuzz/json.dict -print_final_stats=1 -artifact_prefix="$work/$name/" \
        "$corpus" >"$work/$name.log" 2>&1; then
        grep -E '^Done |stat::number_of_executed_units' "$work/$name.log" || true
    else
        status=1
        echo "!! $name found a failure:"
        grep -v -E '^#[0-9]+|^INFO:' "$work/$name.log" | tail -n 60
        for artifact in "$work/$name"/crash-* "$work/$name"/timeout-* "$work/$name"/oom-* \
            "$work/$name"/leak-*; do
            [ -e "$artifact" ] || continue
            cp "$artifact" build-fuzz/findings/
            echo "   input kept as build-fuzz/findings/$(basename "$artifact")"
        done
    fi
done
exit $status
