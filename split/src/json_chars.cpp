#include "json_chars.h"

namespace tranchette {

namespace {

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
                const unsigned code = (hex_value(raw[i + 2]) << 12) | (hex_value(raw[i + 3]) << 8) |
                                      (hex_value(raw[i + 4]) << 4) | hex_value(raw[i + 5]);
                if (code >= 0x80) {
                    return false; // `plain` is ASCII
                }
                c = static_cast<char>(code);
                i += 6;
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
    return matched == plain.size();
}

} // namespace tranchette
