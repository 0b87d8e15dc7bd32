#include "split_job.h"

#include <limits>

namespace tranchette {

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

} // namespace tranchette
