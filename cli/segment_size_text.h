// The segment size as typed on the command line, read by the same rules as the window's field.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tranchette::cli {

/// True when `text` (UTF-8) is a whole number written in ASCII decimal digits with at most one
/// leading "+" or "-", white space before and after being ignored (ASCII white space and the
/// Unicode space separators, as the window trims its field). False for an empty or
/// all-white-space text, decimal points, exponents, digit-group separators, letters, digits of
/// other scripts, and text that is not valid UTF-8. The number of digits is not limited.
bool is_whole_number(std::string_view text);

/// The whole number written in `text` when is_whole_number(text), else nothing. A number beyond
/// the 64-bit range becomes the nearest 64-bit value, as in the window: a huge positive size
/// means one segment holds everything (INT64_MAX), a huge negative one stays below 1
/// (INT64_MIN).
std::optional<std::int64_t> parse_segment_size(std::string_view text);

} // namespace tranchette::cli
