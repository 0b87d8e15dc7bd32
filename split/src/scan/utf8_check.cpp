#include "scan/utf8_check.h"

#include "json_chars.h"
#include "simd/instruction_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tranchette {

namespace {

// Eight bytes at a time while they are ASCII, then one character at a time.
bool is_valid_utf8_portable(const char* p, const char* end) {
    while (p != end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) {
            return false;
        }
        p += static_cast<std::ptrdiff_t>(length);
    }
    return true;
}

#ifdef TRANCHETTE_AVX2

// The lookup method (John Keiser and Daniel Lemire, "Validating UTF-8 in less than one
// instruction per byte", 2021): three table lookups on the high and low nibbles of each byte and
// the one before it flag every invalid pair of bytes, and one comparison finds the third and
// fourth bytes of a sequence, which must be continuations.
namespace lookup {

constexpr std::uint8_t too_short = 1 << 0;      // lead byte followed by a lead or ASCII
constexpr std::uint8_t too_long = 1 << 1;       // ASCII followed by a continuation
constexpr std::uint8_t overlong_3 = 1 << 2;     // 11100000 100_____
constexpr std::uint8_t too_large = 1 << 3;      // 11110100 1001____ and above
constexpr std::uint8_t surrogate = 1 << 4;      // 11101101 101_____
constexpr std::uint8_t overlong_2 = 1 << 5;     // 1100000_ 10______
constexpr std::uint8_t too_large_1000 = 1 << 6; // 11110101 1000____ and above
constexpr std::uint8_t overlong_4 = 1 << 6;     // 11110000 1000____
constexpr std::uint8_t two_conts = 1 << 7;      // 10______ 10______
constexpr std::uint8_t carry = too_short | too_long | two_conts;

TRANCHETTE_AVX2_FUNCTION inline __m256i table(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2,
                                              std::uint8_t a3, std::uint8_t a4, std::uint8_t a5,
                                              std::uint8_t a6, std::uint8_t a7, std::uint8_t a8,
                                              std::uint8_t a9, std::uint8_t a10, std::uint8_t a11,
                                              std::uint8_t a12, std::uint8_t a13, std::uint8_t a14,
                                              std::uint8_t a15) {
    const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
    return _mm256_setr_epi8(c(a0), c(a1), c(a2), c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9),
                            c(a10), c(a11), c(a12), c(a13), c(a14), c(a15), c(a0), c(a1), c(a2),
                            c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9), c(a10), c(a11), c(a12),
                            c(a13), c(a14), c(a15));
}

// The 32 bytes before `input`'s, shifted in from `previous` by `n` (1 to 3).
template <int n> TRANCHETTE_AVX2_FUNCTION inline __m256i before(__m256i input, __m256i previous) {
    const __m256i straddle = _mm256_permute2x128_si256(previous, input, 0x21);
    return _mm256_alignr_epi8(input, straddle, 16 - n);
}

TRANCHETTE_AVX2_FUNCTION inline __m256i high_nibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// Flags of the errors found in `input`, given the 32 bytes before it.
TRANCHETTE_AVX2_FUNCTION inline __m256i errors_of(__m256i input, __m256i previous) {
    const __m256i prev1 = before<1>(input, previous);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        table(too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
              two_conts, two_conts, two_conts, two_conts, too_short | overlong_2, too_short,
              too_short | overlong_3 | surrogate,
              too_short | too_large | too_large_1000 | overlong_4),
        high_nibbles(prev1));
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        table(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry,
              carry | too_large, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000 | surrogate,
              carry | too_large | too_large_1000, carry | too_large | too_large_1000),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte_2_high = _mm256_shuffle_epi8(
        table(too_short, too_short, too_short, too_short, too_short, too_short, too_short,
              too_short,
              too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
              too_long | overlong_2 | two_conts | overlong_3 | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large,
              too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short,
              too_short, too_short),
        high_nibbles(input));
    const __m256i special =
        _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);
    // Third and fourth bytes of a sequence (two or three after a lead of 111_____ or 1111____)
    // must be continuations; special has two_conts (0x80) set exactly where two continuations
    // meet, so the two must agree.
    const __m256i prev2 = before<2>(input, previous);
    const __m256i prev3 = before<3>(input, previous);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, special);
}

// Nonzero where the last bytes of `input` start a sequence that needs more bytes than follow.
TRANCHETTE_AVX2_FUNCTION inline __m256i incomplete_end(__m256i input) {
    const __m256i limits =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, limits);
}

} // namespace lookup

struct Avx2State {
    __m256i previous;
    __m256i error;
    __m256i previous_incomplete;
};

TRANCHETTE_AVX2_FUNCTION inline void check_block(Avx2State& state, __m256i input) {
    if (_mm256_movemask_epi8(input) == 0) {
        // ASCII: only a sequence left open by the bytes before can be wrong.
        state.error = _mm256_or_si256(state.error, state.previous_incomplete);
    } else {
        state.error = _mm256_or_si256(state.error, lookup::errors_of(input, state.previous));
        state.previous_incomplete = lookup::incomplete_end(input);
    }
    state.previous = input;
}

TRANCHETTE_AVX2_FUNCTION bool is_valid_utf8_avx2(const char* p, std::size_t size) {
    Avx2State state{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        check_block(state, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        if ((i & 1023) == 0 && _mm256_testz_si256(state.error, state.error) == 0) {
            return false;
        }
    }
    // The rest (fewer than 32 bytes, maybe none), padded with zeros: ASCII, so that a sequence
    // cut short by the end of the range shows as one followed by ASCII.
    char tail[32] = {};
    std::memcpy(tail, p + i, size - i);
    check_block(state, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail)));
    return _mm256_testz_si256(state.error, state.error) != 0;
}

#endif

} // namespace

bool is_valid_utf8(const char* p, std::size_t size) {
#ifdef TRANCHETTE_AVX2
    if (has_avx2()) {
        return is_valid_utf8_avx2(p, size);
    }
#endif
    return is_valid_utf8_portable(p, p + size);
}

std::size_t utf8_checked_past_chunk(const char* chunk, std::size_t size, std::size_t available) {
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(chunk[size - back]);
        if (c < 0x80) {
            break;
        }
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return std::min(available, std::max(size, size - back + length)) - size;
        }
    }
    return 0;
}

bool is_valid_utf8_chunk(const char* chunk, std::size_t size, std::size_t available,
                         std::size_t begin) {
    const std::size_t end = size + utf8_checked_past_chunk(chunk, size, available);
    begin = std::min(begin, size);
    return begin >= end || is_valid_utf8(chunk + begin, end - begin);
}

bool ChunkedUtf8Check::check(const char* chunk, std::size_t size, std::size_t available) {
    const std::size_t begin = checked_ahead_;
    checked_ahead_ = utf8_checked_past_chunk(chunk, size, available);
    return is_valid_utf8_chunk(chunk, size, available, begin);
}

} // namespace tranchette
