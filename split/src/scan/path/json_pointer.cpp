/*
 * Turns a JSON Pointer into unescaped tokens and back into text, and reads a token as an array
 * index where it is one.
 */
#include "scan/path/json_pointer.h"

#include <limits>

namespace tranchette {

JobResult parse_json_pointer(std::string_view text, JsonPointer& pointer) {
    pointer = JsonPointer{std::string(text), {}};
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string not_a_pointer =
        "the path '" + std::string(text) + "' is not a JSON Pointer: ";
    if (text.front() != '/') {
        return JobError{not_a_pointer + "it must be empty or begin with '/'"};
    }
    // The first character is '/', so a token exists before back() is used. "/a~1b/" gives "a/b"
    // and an empty token.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            pointer.tokens.emplace_back();
        } else if (c == '~') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next != '0' && next != '1') {
                return JobError{not_a_pointer + "'~' must be followed by 0 or 1 (at character " +
                                std::to_string(i + 1) + ")"};
            }
            pointer.tokens.back() += next == '0' ? '~' : '/';
            // Skips the escape's second character, so "~01" becomes "~1" and is not unescaped
            // twice.
            ++i;
        } else {
            pointer.tokens.back() += c;
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> array_index_token(std::string_view token) {
    if (token.empty() || (token.size() > 1 && token.front() == '0')) {
        return std::nullopt;
    }
    std::int64_t index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tested before multiplying, which could overflow: after 922337203685477580 a digit 7 just
        // fits, and an 8 is refused.
        if (index > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        index = index * 10 + digit;
    }
    return index;
}

// A count beyond the tokens gives the whole pointer. Escaping character by character keeps the '~'
// of a new "~1" from being escaped again.
std::string pointer_prefix(const JsonPointer& pointer, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < pointer.tokens.size(); ++i) {
        text += '/';
        for (const char c : pointer.tokens[i]) {
            text += c == '~'   ? std::string_view("~0")
                    : c == '/' ? std::string_view("~1")
                               : std::string_view(&c, 1);
        }
    }
    return text;
}

} // namespace tranchette
