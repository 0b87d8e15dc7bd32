#include "job/two_decimals.h"
#include "split_job.h"

#include <charconv>
#include <system_error>

namespace tranchette {

namespace {

// std::to_chars with a precision rounds on the exact binary value of the double and breaks
// exact ties to even, which is the rule both the status texts and the progress payloads use.
std::string two_decimals_text(double x) {
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

} // namespace

std::string format_two_decimals(double x) {
    std::string text = two_decimals_text(x);
    const auto point = text.find('.');
    if (point == std::string::npos) {
        return text; // inf or nan
    }
    // Drop trailing zeros but keep one decimal: "100.00" -> "100.0", "12.50" -> "12.5".
    std::size_t last = text.size() - 1;
    while (last > point + 1 && text[last] == '0') {
        --last;
    }
    text.resize(last + 1);
    return text;
}

double round_two_decimals(double x) {
    const std::string text = two_decimals_text(x);
    double rounded = x;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

} // namespace tranchette
