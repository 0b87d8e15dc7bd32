// JSON text classified 64 bytes at a time: one bit per byte in a 64-bit word, so that a reader
// finds the bytes it must act on with a few word operations instead of looking at every byte.
#pragma once

#include "json_text.h"

#include <bit>
#include <cstdint>

namespace tranchette {

/// Bit i of each mask stands for byte i of a 64-byte block.
struct BlockMasks {
    std::uint64_t quote = 0;      ///< '"'
    std::uint64_t backslash = 0;  ///< '\\'
    std::uint64_t white = 0;      ///< ' ', '\n', '\r', '\t'
    std::uint64_t structural = 0; ///< '{', '}', '[', ']', ',', ':'
};

/// Classifies the 64 bytes at `p` (all of which must be readable).
inline BlockMasks classify_block(const char* p) {
    BlockMasks masks;
#ifdef TRANCHETTE_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');  // '[' | 0x20 is '{', and no other byte but '{'
    const __m128i close = _mm_set1_epi8('}'); // ']' | 0x20 is '}', likewise
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i colon = _mm_set1_epi8(':');
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i folded = _mm_or_si128(x, case_bit);
        const auto bits = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        const int shift = 16 * k;
        masks.quote |= bits(_mm_cmpeq_epi8(x, quote)) << shift;
        masks.backslash |= bits(_mm_cmpeq_epi8(x, backslash)) << shift;
        masks.white |=
            bits(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, newline)),
                _mm_or_si128(_mm_cmpeq_epi8(x, carriage_return), _mm_cmpeq_epi8(x, tab))))
            << shift;
        masks.structural |=
            bits(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)),
                _mm_or_si128(_mm_cmpeq_epi8(x, comma), _mm_cmpeq_epi8(x, colon))))
            << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const char c = p[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.quote |= c == '"' ? bit : 0;
        masks.backslash |= c == '\\' ? bit : 0;
        masks.white |= is_json_white_space(c) ? bit : 0;
        masks.structural |=
            (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':') ? bit : 0;
    }
#endif
    return masks;
}

/// Bits of the bytes of the 64-byte block at `p` that equal `c`.
inline std::uint64_t block_bytes_equal(const char* p, char c) {
    std::uint64_t mask = 0;
#ifdef TRANCHETTE_SSE2
    const __m128i wanted = _mm_set1_epi8(c);
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, wanted))))
                << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        mask |= p[i] == c ? std::uint64_t{1} << i : 0;
    }
#endif
    return mask;
}

/// Bit i is the parity of bits 0..i of `bits`: with `bits` the quotes that open or close
/// strings, the bytes from an opening quote up to (not including) its closing quote.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

/// The bytes of a block, given its backslashes, that a backslash escapes and that are not
/// backslashes themselves (the characters of escapes like \n or \"), found without a loop;
/// also the block's first byte when `carry` says on entry that it is escaped, whatever it is.
/// `carry` says on return whether the next block's first byte is escaped.
///
/// Adding a run's lowest bit to the backslashes carries through the run to the byte after it;
/// a run is odd when that byte lies at the other parity from the run's first byte.
inline std::uint64_t escaped_characters(std::uint64_t backslash, bool& carry) {
    constexpr std::uint64_t even = 0x5555555555555555ull;
    const std::uint64_t carried = carry ? 1 : 0;
    backslash &= ~carried; // an escaped backslash starts no escape
    const std::uint64_t starts = backslash & ~(backslash << 1);
    const std::uint64_t after_even_starts = (backslash + (starts & even)) & ~backslash;
    const std::uint64_t sum = backslash + (starts & ~even);
    carry = sum < backslash; // a run that starts at an odd bit and reaches bit 63: odd, and open
    const std::uint64_t after_odd_starts = sum & ~backslash;
    return (after_even_starts & ~even) | (after_odd_starts & even) | carried;
}

} // namespace tranchette
