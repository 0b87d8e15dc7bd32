// The instruction sets the fast paths are built for, and the one they use on this processor.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TRANCHETTE_SSE2 1
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
/// AVX2 and AVX-512 code is built, for processors that have it (checked at run time with
/// has_avx2() and has_avx512()).
#define TRANCHETTE_AVX2 1
#endif

#include <cstdint>

namespace tranchette {

/// The instruction sets the fast paths are built for, oldest first: SSE2 on x86-64 (plain code
/// elsewhere), AVX2, and AVX-512 (its byte instructions, AVX512BW, and its byte compression,
/// AVX512_VBMI2).
enum class InstructionSet : std::uint8_t { baseline, avx2, avx512 };

/// The newest instruction set the fast paths use: the newest the processor runs, unless
/// use_instruction_sets_up_to() said less.
InstructionSet instruction_set();

/// From now on the fast paths use no instruction set newer than `newest`, whatever the processor
/// runs, so that tests can compare every path on one machine. Not to be called while a job runs.
void use_instruction_sets_up_to(InstructionSet newest);

#ifdef TRANCHETTE_AVX2
/// Marks a function built for processors with AVX2 and the instructions that came before or
/// with it (BMI, POPCNT, carry-less multiply); call it only when has_avx2().
#define TRANCHETTE_AVX2_FUNCTION __attribute__((target("avx2,bmi,popcnt,pclmul")))
/// Marks a function built for processors with AVX-512's byte instructions and byte compression
/// as well; call it only when has_avx512().
#define TRANCHETTE_AVX512_FUNCTION                                                                 \
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,popcnt,pclmul")))

/// True when the code marked TRANCHETTE_AVX2_FUNCTION may run.
inline bool has_avx2() {
    return instruction_set() >= InstructionSet::avx2;
}
/// True when the code marked TRANCHETTE_AVX512_FUNCTION may run.
inline bool has_avx512() {
    return instruction_set() >= InstructionSet::avx512;
}
#endif

} // namespace tranchette
