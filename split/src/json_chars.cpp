/*
 * Compares the raw contents of a JSON string with plain UTF-8 text without building the unescaped
 * string. Raw text with no backslash is compared whole; otherwise each byte or escape is decoded
 * in turn and matched against the next bytes of the plain text, ending at the first difference.
 * The decoding helpers check nothing: they rely on the raw text being validated already, so that
 * every escape is complete and has real hex digits.
 */
#include "json_chars.h"

namespace tranchette {

namespace {

// Whatever is not 0-9 or a-f is taken as A-F, so callers must pass hex digits only.
unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

char unescaped(char c) {
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return c; // '"', '\\' and '/' stand for themselves
    }
}

// The code unit of the four hex digits at `p`.
unsigned hex_unit(const char* p) {
    return (hex_value(p[0]) << 12) | (hex_value(p[1]) << 8) | (hex_value(p[2]) << 4) |
           hex_value(p[3]);
}

// The UTF-8 form of `code` (U+0080 to U+10FFFF, no surrogate) into `out`; its length.
std::size_t utf8_of(unsigned code, char* out) {
    // For example, 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

} // namespace

bool json_string_equals(std::string_view raw, std::string_view plain) {
    if (raw.find('\\') == std::string_view::npos) {
        return raw == plain;
    }
    std::size_t matched = 0;
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '\\') {
            if (raw[i + 1] == 'u') {
                unsigned code = hex_unit(raw.data() + i + 2);
                i += 6;
                if (code >= 0x80) {
                    // Past ASCII: the character's UTF-8 bytes come next in `plain`. A surrogate
                    // pair stands for one character; a surrogate without its partner for none
                    // that UTF-8 text holds.
                    if (code >= 0xD800 && code < 0xDC00 && raw.size() - i >= 6 && raw[i] == '\\' &&
                        raw[i + 1] == 'u') {
                        const unsigned low = hex_unit(raw.data() + i + 2);
                        if (low >= 0xDC00 && low < 0xE000) {
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600.
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                            i += 6;
                        }
                    }
                    if (code >= 0xD800 && code < 0xE000) {
                        return false;
                    }
                    char bytes[4];
                    const std::string_view character(bytes, utf8_of(code, bytes));
                    // Near the end of `plain` substr returns fewer bytes, which compare unequal;
                    // `matched` never passes plain.size(), so substr cannot throw.
                    if (plain.substr(matched, character.size()) != character) {
                        return false;
                    }
                    matched += character.size();
                    continue;
                }
                c = static_cast<char>(code);
            } else {
                c = unescaped(raw[i + 1]);
                i += 2;
            }
        } else {
            ++i;
        }
        if (matched == plain.size() || plain[matched] != c) {
            return false;
        }
        ++matched;
    }
    // The raw text is used up here; bytes left over in `plain` mean it matched only a prefix.
    return matched == plain.size();
}

} // namespace tranchette
