#include "scan/fast/scalar_length.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tranchette {

namespace {

// Byte classes for the walk.
struct ByteTables {
    bool ends_scalar[256] = {}; // may follow a number or literal: white space, ",:[]{}", '"'
    constexpr ByteTables() {
        for (const char c : std::string_view(" \t\r\n,:[]{}\"")) {
            ends_scalar[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr ByteTables tables;

// The first byte at or after `p` that is not a digit, or `end`. Eight bytes at a time where
// there are eight: numbers of twenty and thirty digits are common in exports.
const char* skip_digits(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
        constexpr std::uint64_t low = 0x0F0F0F0F0F0F0F0Full;
        constexpr std::uint64_t threes = 0x3030303030303030ull;
        constexpr std::uint64_t sixes = 0x0606060606060606ull;
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // A digit's high half is 3, and its low half at most 9: adding 6 carries out of
            // the low half of every other byte (and never into the next byte).
            const std::uint64_t not_digit =
                ((word & high) ^ threes) | (((word & low) + sixes) & high);
            if (not_digit != 0) {
                return p + std::countr_zero(not_digit) / 8;
            }
            p += 8;
        }
    }
    while (p != end && *p >= '0' && *p <= '9') {
        ++p;
    }
    return p;
}

// The end of the number at `p` (a '-' or digit), or nullptr when the number is malformed.
const char* number_end(const char* p, const char* end) {
    const auto digit = [&](const char* at) { return at != end && *at >= '0' && *at <= '9'; };
    if (*p == '-') {
        ++p;
    }
    if (!digit(p)) {
        return nullptr;
    }
    p = *p == '0' ? p + 1 : skip_digits(p, end);
    if (p != end && *p == '.') {
        ++p;
        if (!digit(p)) {
            return nullptr;
        }
        p = skip_digits(p, end);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digit(p)) {
            return nullptr;
        }
        p = skip_digits(p, end);
    }
    return p;
}

// The end of the literal at `p` ('t', 'f' or 'n'), or nullptr when it is not one.
const char* literal_end(const char* p, const char* end) {
    // Each word's length is a constant, so the compare is a load or two, not a call.
    const auto end_of = [&](std::string_view word) -> const char* {
        const bool is_word = static_cast<std::size_t>(end - p) >= word.size() &&
                             std::memcmp(p, word.data(), word.size()) == 0;
        return is_word ? p + word.size() : nullptr;
    };
    return *p == 't' ? end_of("true") : *p == 'f' ? end_of("false") : end_of("null");
}

} // namespace

std::size_t scalar_length(const char* p, const char* end) {
    const char c = *p;
    const char* scalar_end = nullptr;
    if (c == '-' || (c >= '0' && c <= '9')) {
        scalar_end = number_end(p, end);
    } else if (c == 't' || c == 'f' || c == 'n') {
        scalar_end = literal_end(p, end);
    }
    if (scalar_end == nullptr ||
        (scalar_end != end && !tables.ends_scalar[static_cast<unsigned char>(*scalar_end)])) {
        return 0;
    }
    return static_cast<std::size_t>(scalar_end - p);
}

} // namespace tranchette
