// The exact scan's ways through the bytes of a document: eight or sixteen at a time where it can,
// one by one at the ends, to the next byte inside a string that needs a closer look and past
// white space.
#pragma once

#include "json_chars.h"
#include "simd/instruction_set.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tranchette {

// Eight bytes at a time: each mask below has the high bit set in every byte that matches. The
// borrow trick can only flag a byte above a real match, so the lowest flagged byte (the first in
// memory on the little-endian machines this runs on) is always a real one.
namespace swar {
static_assert(std::endian::native == std::endian::little);
inline constexpr std::uint64_t ones = 0x0101010101010101ull;
inline constexpr std::uint64_t highs = 0x8080808080808080ull;
inline std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
inline std::uint64_t equal(std::uint64_t word, unsigned char c) {
    const std::uint64_t x = word ^ (ones * c);
    return (x - ones) & ~x & highs;
}
inline std::uint64_t below(std::uint64_t word, unsigned char c) {
    return (word - ones * c) & ~word & highs;
}
inline const char* first(const char* p, std::uint64_t mask) {
    return p + (std::countr_zero(mask) >> 3);
}
} // namespace swar

// The next byte inside a string that needs a closer look: '"', '\\', a control character, and
// with `non_ascii_too` a byte of a multi-byte UTF-8 sequence as well.
template <bool non_ascii_too> inline const char* find_in_string(const char* p, const char* end) {
#ifdef TRANCHETTE_SSE2
    // Sixteen bytes at a time; movemask gives the matches' positions directly.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i last_control = _mm_set1_epi8(0x1F);
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed, bytes 0x00..0x1F are below 0x20 and so are bytes 0x80..0xFF (negative);
        // unsigned, a byte is at most 0x1F when the smaller of it and 0x1F is itself.
        const __m128i control = non_ascii_too
                                    ? _mm_cmplt_epi8(bytes, space)
                                    : _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
            return p + std::countr_zero(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; end - p >= 8; p += 8) {
        const std::uint64_t word = swar::load(p);
        const std::uint64_t special = swar::equal(word, '"') | swar::equal(word, '\\') |
                                      swar::below(word, 0x20) |
                                      (non_ascii_too ? word & swar::highs : 0);
        if (special != 0) {
            return swar::first(p, special);
        }
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20 || (non_ascii_too && c >= 0x80)) {
            return p;
        }
    }
    return p;
}

/// First byte in [p, end) that needs a closer look inside a string: '"', '\\', a control
/// character or a byte of a multi-byte UTF-8 sequence; `end` when there is none.
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
    return find_in_string<true>(p, end);
}

/// First '"', '\\' or control character in [p, end), or `end`: inside a string whose bytes are
/// known to be valid UTF-8, the only bytes that need a closer look.
inline const char* find_string_special(const char* p, const char* end) {
    return find_in_string<false>(p, end);
}

/// First byte in [p, end) that is not a space.
inline const char* skip_spaces(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        const std::uint64_t others = swar::load(p) ^ (swar::ones * ' ');
        if (others != 0) {
            return p + (std::countr_zero(others) >> 3);
        }
    }
    while (p != end && *p == ' ') {
        ++p;
    }
    return p;
}

/// First byte in [p, end) that is not JSON white space, or `end`. Pretty-printed documents hold
/// long runs of indentation, which go eight spaces at a time.
inline const char* skip_white_space(const char* p, const char* end) {
    if (p == end || !is_json_white_space(*p)) {
        return p; // compact text, or already at a token
    }
#ifdef TRANCHETTE_SSE2
    // Pretty-printed text: a line break and the next line's indentation, usually in one step.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i tab = _mm_set1_epi8('\t');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i white = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, newline)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, tab)));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(white)) & 0xFFFFu;
        if (others != 0) {
            return p + std::countr_zero(others);
        }
    }
#endif
    while (p != end) {
        if (*p == ' ') {
            p = skip_spaces(p, end);
            continue;
        }
        if (*p != '\n' && *p != '\r' && *p != '\t') {
            return p;
        }
        ++p;
    }
    return p;
}

} // namespace tranchette
