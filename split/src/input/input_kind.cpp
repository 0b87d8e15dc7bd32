#include "input/input_kind.h"

#include <algorithm>
#include <cstddef>

namespace tranchette {

namespace {

// How many leading bytes the zero-byte test looks at: enough to tell UTF-16 from a stray zero
// byte, few enough that a short file still counts.
constexpr std::size_t utf16_probe_bytes = 16;

bool has_utf16_byte_order_mark(std::string_view text) {
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

// Without a mark, UTF-16 text of characters below U+0100 (the braces, quotes, digits and Latin
// letters a JSON document starts with) has a zero byte at every even place (big-endian) or at
// every odd place (little-endian).
bool has_zero_in_every_other_byte(std::string_view text) {
    const std::size_t probe = std::min(text.size(), utf16_probe_bytes) & ~std::size_t{1};
    if (probe < 2) {
        return false;
    }
    bool even_zero = true;
    bool odd_zero = true;
    for (std::size_t i = 0; i < probe; i += 2) {
        even_zero = even_zero && text[i] == '\0';
        odd_zero = odd_zero && text[i + 1] == '\0';
    }
    // Both at once is a run of zero bytes, not text.
    return even_zero != odd_zero;
}

} // namespace

JobResult check_input_kind(const std::string& shown_name, std::string_view text) {
    if (text.empty()) {
        return JobError{shown_name + " is empty"};
    }
    if (has_utf16_byte_order_mark(text) || has_zero_in_every_other_byte(text)) {
        return JobError{shown_name + " is UTF-16 text; save it as UTF-8"};
    }
    return std::nullopt;
}

} // namespace tranchette
