#include "segment_size.h"

#include "is_integer.h"

#include <limits>

std::int64_t to_segment_size(QStringView text) {
    if (!is_integer(text)) {
        return 0;
    }
    const QStringView number = text.trimmed();
    const bool negative = number.front() == u'-';
    const qsizetype digits_start = (number.front() == u'+' || negative) ? 1 : 0;
    // Accumulate towards the sign so that INT64_MIN, whose magnitude has no positive
    // counterpart, is reached exactly; saturate once the next digit would overflow.
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (qsizetype i = digits_start; i < number.size(); ++i) {
        const int digit = number[i].unicode() - u'0';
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
