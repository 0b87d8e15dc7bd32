#include "front/segment_size.h"

#include <algorithm>
#include <limits>

namespace tranchette::front {

namespace {

/// Length in bytes of the white-space character that starts `text`, or 0 when it does not start
/// with one. Their UTF-8 forms are compared byte for byte, so invalid UTF-8 never counts as white
/// space.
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

bool is_integer(std::string_view text) {
    std::string_view number = trimmed(text);
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return false;
    }
    // Digits of other scripts are not whole numbers here, nor are grouping characters.
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t segment_size_from_digits(std::string_view digits, bool negative) {
    // Accumulate towards the sign so that INT64_MIN, whose magnitude has no positive
    // counterpart, is reached exactly; saturate once the next digit would overflow.
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char c : digits) {
        const int digit = c - '0';
        if (negative) {
            if (value < (min + digit) / 10) {
                return min;
            }
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10) {
                return max;
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<std::int64_t> to_segment_size(std::string_view text) {
    if (!is_integer(text)) {
        return std::nullopt;
    }
    std::string_view number = trimmed(text);
    const bool negative = number.front() == '-';
    if (number.front() == '+' || negative) {
        number.remove_prefix(1);
    }
    return segment_size_from_digits(number, negative);
}

std::int64_t stepped_segment_size(std::string_view text, int steps) {
    const std::optional<std::int64_t> value = to_segment_size(text);
    if (!value || *value < first_step_value) {
        return first_step_value;
    }
    if (*value > last_step_value) {
        return last_step_value;
    }
    // Both operands lie within a few million, so the sum cannot overflow.
    return std::clamp(*value + steps, first_step_value, last_step_value);
}

} // namespace tranchette::front
