#!/usr/bin/env bash
# The engine's tests (split_tests, reliability_tests) under ThreadSanitizer: the writing threads,
# the batches' sync thread and the job's thread, with every race and lock-order inversion an
# error. Only the engine and those two suites are built (no window, no command line, no bench),
# in build-tsan/. The reliability suite reduces or skips its largest inputs there, as under
# AddressSanitizer, and reads no memory figures.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -DTRANCHETTE_SANITIZED_BUILD" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DTRANCHETTE_BUILD_APP=OFF -DTRANCHETTE_BUILD_WIN=OFF -DTRANCHETTE_BUILD_CLI=OFF \
    -DTRANCHETTE_BUILD_BENCH=OFF
cmake --build build-tsan --target split_tests reliability_tests

# halt_on_error: the first report fails the run; second_deadlock_stack names both locks.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
# Each suite in shards run side by side (GoogleTest's sharding): under ThreadSanitizer a suite
# takes minutes on one core.
shards=$(nproc)
[ "$shards" -gt 8 ] && shards=8
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Left out: the decompressing table, every gzip and zstd framing of its documents through whole
# jobs, takes minutes here alone; the jobs' threads run in every other job test.
filter=-StreamedInputTest.GivesThePlainFilesJobByteForByte
status=0
for suite in build-tsan/tests/split/split_tests build-tsan/tests/reliability/reliability_tests; do
    echo "== $(basename "$suite") under ThreadSanitizer, $shards shards"
    pids=()
    for shard in $(seq 0 $((shards - 1))); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard "$suite" --gtest_brief=1 --gtest_filter="$filter" \
            >"$logs/$shard.log" 2>&1 &
        pids+=("$!")
    done
    for shard in $(seq 0 $((shards - 1))); do
        if ! wait "${pids[$shard]}"; then
            echo "-- shard $shard failed:"
            cat "$logs/$shard.log"
            status=1
        fi
    done
done
exit "$status"
