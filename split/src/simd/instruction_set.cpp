#include "simd/instruction_set.h"

#include <algorithm>
#include <atomic>

namespace tranchette {

namespace {

InstructionSet newest_the_processor_runs() {
#ifdef TRANCHETTE_AVX2
    // The compiler's checks include the system's support: the wider registers count only where
    // the system saves them when it switches threads.
    if (__builtin_cpu_supports("avx2") == 0 || __builtin_cpu_supports("bmi") == 0 ||
        __builtin_cpu_supports("popcnt") == 0 || __builtin_cpu_supports("pclmul") == 0) {
        return InstructionSet::baseline;
    }
    // Byte compression (VBMI2) came with Ice Lake and Zen 4; the processors before them that
    // have AVX-512 (Skylake to Cooper Lake) slow their clock for it, so they lose little with
    // AVX2.
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
        __builtin_cpu_supports("avx512vbmi2") != 0) {
        return InstructionSet::avx512;
    }
    return InstructionSet::avx2;
#else
    return InstructionSet::baseline;
#endif
}

std::atomic<InstructionSet> newest_allowed{InstructionSet::avx512};

} // namespace

InstructionSet instruction_set() {
    static const InstructionSet newest = newest_the_processor_runs();
    return std::min(newest, newest_allowed.load(std::memory_order_relaxed));
}

void use_instruction_sets_up_to(InstructionSet newest) {
    newest_allowed.store(newest, std::memory_order_relaxed);
}

} // namespace tranchette
