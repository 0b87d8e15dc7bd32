#include "segment_size_text.h"

#include "split_job.h"

namespace tranchette::cli {

namespace {

/// Length in bytes of the white-space character that starts `text`, or 0 when it does not start
/// with one. The set is Unicode's White_Space characters that the window's field trims: ASCII
/// tab to carriage return and space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
/// U+202F, U+205F and U+3000. Their UTF-8 forms are compared byte for byte, so invalid UTF-8
/// never counts as white space.
std::size_t leading_space(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == ' ' || (byte(0) >= '\t' && byte(0) <= '\r')) {
        return 1;
    }
    if (text.size() >= 2 && byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
        return 2;
    }
    if (text.size() >= 3) {
        const unsigned code = (byte(0) << 16) | (byte(1) << 8) | byte(2);
        const bool space = code == 0xE19A80                          // U+1680
                           || (code >= 0xE28080 && code <= 0xE2808A) // U+2000..U+200A
                           || code == 0xE280A8 || code == 0xE280A9   // U+2028, U+2029
                           || code == 0xE280AF || code == 0xE2819F   // U+202F, U+205F
                           || code == 0xE38080;                      // U+3000
        return space ? 3 : 0;
    }
    return 0;
}

/// Length in bytes of the white-space character that ends `text`, or 0.
std::size_t trailing_space(std::string_view text) {
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        const std::string_view last = text.substr(text.size() - length);
        if (leading_space(last) == length) {
            return length;
        }
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (const std::size_t n = leading_space(text)) {
        text.remove_prefix(n);
    }
    while (const std::size_t n = trailing_space(text)) {
        text.remove_suffix(n);
    }
    return text;
}

} // namespace

bool is_whole_number(std::string_view text) {
    std::string_view number = trimmed(text);
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return false;
    }
    for (const char c : number) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> parse_segment_size(std::string_view text) {
    if (!is_whole_number(text)) {
        return std::nullopt;
    }
    std::string_view number = trimmed(text);
    const bool negative = number.front() == '-';
    if (number.front() == '+' || negative) {
        number.remove_prefix(1);
    }
    return segment_size_from_digits(number, negative);
}

} // namespace tranchette::cli
