// JSON text classified 64 bytes at a time: one bit per byte in a 64-bit word, so that a reader
// finds the bytes it must act on with a few word operations instead of looking at every byte.
#pragma once

#include "json_chars.h"
#include "simd/instruction_set.h"

#include <bit>
#include <cstdint>
#include <string_view>

namespace tranchette {

/// Bit i of each mask stands for byte i of a 64-byte block.
struct BlockMasks {
    std::uint64_t quote = 0;      ///< '"'
    std::uint64_t backslash = 0;  ///< '\\'
    std::uint64_t white = 0;      ///< ' ', '\n', '\r', '\t'
    std::uint64_t structural = 0; ///< '{', '}', '[', ']', ',', ':'
    std::uint64_t colon = 0;      ///< ':'
    std::uint64_t space = 0;      ///< ' '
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
        const __m128i is_space = _mm_cmpeq_epi8(x, space);
        const __m128i is_colon = _mm_cmpeq_epi8(x, colon);
        masks.space |= bits(is_space) << shift;
        masks.colon |= bits(is_colon) << shift;
        masks.white |= bits(_mm_or_si128(_mm_or_si128(is_space, _mm_cmpeq_epi8(x, newline)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, carriage_return),
                                                      _mm_cmpeq_epi8(x, tab))))
                       << shift;
        masks.structural |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, open),
                                                           _mm_cmpeq_epi8(folded, close)),
                                              _mm_or_si128(_mm_cmpeq_epi8(x, comma), is_colon)))
                            << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const char c = p[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.quote |= c == '"' ? bit : 0;
        masks.backslash |= c == '\\' ? bit : 0;
        masks.white |= is_json_white_space(c) ? bit : 0;
        masks.colon |= c == ':' ? bit : 0;
        masks.space |= c == ' ' ? bit : 0;
        masks.structural |=
            (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':') ? bit : 0;
    }
#endif
    return masks;
}

#ifdef TRANCHETTE_AVX2
/// Tables for finding a class of bytes 32 or 64 at a time by a lookup on the low four bits of
/// each byte: each holds, at the low four bits of a byte of its class, that byte, and elsewhere a
/// byte that cannot match; a byte belongs to the class when the lookup gives the byte itself
/// (bytes of 0x80 and above look up zero, which never matches them). Each 16-byte table is there
/// four times, once for each quarter of the widest register.
inline constexpr std::size_t lookup_table_size = 64;
struct ByteClassTables {
    char white[lookup_table_size];
    char punctuation[lookup_table_size];
    char square[lookup_table_size];
    constexpr ByteClassTables() : white(), punctuation(), square() {
        fill(white, " \t\n\r");
        fill(punctuation, "{},:");
        fill(square, "[]");
    }
    static constexpr void fill(char (&table)[lookup_table_size], std::string_view members) {
        for (std::size_t i = 0; i < lookup_table_size; ++i) {
            table[i] = static_cast<char>(i % 16 == 1 ? 2 : 1); // never a byte with low bits i
        }
        for (const char c : members) {
            for (std::size_t quarter = 0; quarter < lookup_table_size; quarter += 16) {
                table[quarter + (c & 0x0F)] = c;
            }
        }
    }
};
inline constexpr ByteClassTables byte_class_tables;

/// The bytes of `x` in the class of `table` (one of byte_class_tables').
TRANCHETTE_AVX2_FUNCTION inline __m256i in_class(__m256i x,
                                                 const char (&table)[lookup_table_size]) {
    const __m256i lookup = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lookup, x), x);
}

/// The bytes of `m` that are set, as bits from bit `shift` on.
TRANCHETTE_AVX2_FUNCTION inline std::uint64_t mask_bits(__m256i m, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m))) << shift;
}

/// classify_block() for processors with AVX2.
TRANCHETTE_AVX2_FUNCTION inline BlockMasks classify_block_avx2(const char* p) {
    BlockMasks masks;
    for (int k = 0; k < 2; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const int shift = 32 * k;
        masks.quote |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), shift);
        masks.backslash |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\')), shift);
        masks.white |= mask_bits(in_class(x, byte_class_tables.white), shift);
        masks.structural |= mask_bits(_mm256_or_si256(in_class(x, byte_class_tables.punctuation),
                                                      in_class(x, byte_class_tables.square)),
                                      shift);
        masks.colon |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(':')), shift);
        masks.space |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')), shift);
    }
    return masks;
}
#endif

/// The index of the lowest set bit of `bits`; any index when none is set. std::countr_zero
/// first tests for zero, a branch that mispredicts wherever the number of set bits varies.
inline int lowest_bit_or_any(std::uint64_t bits) {
    return std::countr_zero(bits | (std::uint64_t{1} << 63));
}
#ifdef TRANCHETTE_AVX2
/// lowest_bit_or_any() in one instruction (64 when no bit is set).
TRANCHETTE_AVX2_FUNCTION inline int lowest_bit_or_any_bmi(std::uint64_t bits) {
    return static_cast<int>(_tzcnt_u64(bits));
}
#endif

#ifdef TRANCHETTE_AVX2
/// The bytes of `x` in the class of `table` (one of byte_class_tables').
TRANCHETTE_AVX512_FUNCTION inline std::uint64_t in_class(__m512i x,
                                                         const char (&table)[lookup_table_size]) {
    const __m512i lookup = _mm512_loadu_si512(table);
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(lookup, x), x);
}

/// classify_block() for processors with AVX-512: the whole block in one register, and a mask
/// for each class straight from the comparison.
TRANCHETTE_AVX512_FUNCTION inline BlockMasks classify_block_avx512(const char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    BlockMasks masks;
    masks.quote = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"'));
    masks.backslash = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'));
    masks.white = in_class(x, byte_class_tables.white);
    masks.structural =
        in_class(x, byte_class_tables.punctuation) | in_class(x, byte_class_tables.square);
    masks.colon = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(':'));
    masks.space = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' '));
    return masks;
}
#endif

/// The quotes and backslashes of a 64-byte block, bit i for byte i: all that decides where its
/// strings lie.
struct QuoteMasks {
    std::uint64_t quote = 0;     ///< '"'
    std::uint64_t backslash = 0; ///< '\\'
};

/// The quotes and backslashes of the 64 bytes at `p` (all of which must be readable).
inline QuoteMasks quote_masks(const char* p) {
    QuoteMasks masks;
#ifdef TRANCHETTE_SSE2
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const auto bits = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
        };
        masks.quote |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('"'))) << (16 * k);
        masks.backslash |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))) << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        masks.quote |= p[i] == '"' ? std::uint64_t{1} << i : 0;
        masks.backslash |= p[i] == '\\' ? std::uint64_t{1} << i : 0;
    }
#endif
    return masks;
}

#ifdef TRANCHETTE_AVX2
/// quote_masks() for processors with AVX2.
TRANCHETTE_AVX2_FUNCTION inline QuoteMasks quote_masks_avx2(const char* p) {
    QuoteMasks masks;
    for (int k = 0; k < 2; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        masks.quote |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), 32 * k);
        masks.backslash |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\')), 32 * k);
    }
    return masks;
}

/// quote_masks() for processors with AVX-512.
TRANCHETTE_AVX512_FUNCTION inline QuoteMasks quote_masks_avx512(const char* p) {
    const __m512i x = _mm512_loadu_si512(p);
    return {_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')),
            _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\\'))};
}
#endif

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

#ifdef TRANCHETTE_AVX2
/// prefix_xor() as one carry-less multiplication by all ones.
TRANCHETTE_AVX2_FUNCTION inline std::uint64_t prefix_xor_clmul(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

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
