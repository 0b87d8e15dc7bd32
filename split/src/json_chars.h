// Facts about the characters of JSON text, shared by the scans that validate a document and the
// writer that copies parts of it: white space, hex digits, the length of a UTF-8 sequence,
// escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tranchette {

/// True when `c` can begin a JSON value: '{', '[', '"', '-', a digit, or the first letter of
/// true, false or null.
inline bool starts_json_value(char c) {
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

/// True for the white space JSON allows between tokens: space, line feed, carriage return, tab.
inline bool is_json_white_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

/// Length of the UTF-8 sequence starting at `p` (a byte of 0x80 or above), or 0 when the bytes
/// there are not a valid sequence: a stray continuation byte, an overlong form, an encoded
/// surrogate, a code point above U+10FFFF, or a sequence cut short by `end`.
inline std::size_t utf8_sequence_length(const char* p, const char* end) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const std::size_t available = static_cast<std::size_t>(end - p);
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < available && s[i] >= low && s[i] <= high;
    };
    const unsigned char lead = s[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

enum class EscapeCheck : std::uint8_t { simple, unicode, invalid, truncated };

inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// What the escape starting at the backslash `p` is: a two-character escape, a six-character
/// "\uXXXX", invalid, or cut short by `end`.
inline EscapeCheck check_json_escape(const char* p, const char* end) {
    if (end - p < 2) {
        return EscapeCheck::truncated;
    }
    switch (p[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
        return EscapeCheck::simple;
    case 'u':
        for (int i = 2; i < 6; ++i) {
            if (p + i == end) {
                return EscapeCheck::truncated;
            }
            if (!is_hex_digit(p[i])) {
                return EscapeCheck::invalid;
            }
        }
        return EscapeCheck::unicode;
    default:
        return EscapeCheck::invalid;
    }
}

/// True when the validated string contents `raw` (between the quotes, escapes as written)
/// denote exactly the UTF-8 text `plain`: "Med\u0069a" equals "Media", "caf\u00e9" equals
/// "café" and "\ud83d\ude00" the four bytes of U+1F600.
bool json_string_equals(std::string_view raw, std::string_view plain);

} // namespace tranchette
