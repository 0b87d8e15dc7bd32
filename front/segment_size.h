// The segment size as the user types it, in a window's field or on the command line: when the
// text counts as a whole number, the number the job receives, and what the field's arrows do.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tranchette::front {

/// The text the segment size field holds when a window opens.
inline constexpr std::string_view initial_segment_size_text = "5000000";
/// The field's arrows step through the whole numbers from this value...
inline constexpr std::int64_t first_step_value = 1000;
/// ...to this one.
inline constexpr std::int64_t last_step_value = 999999;

/// True when `text` (UTF-8) is a whole number written in ASCII decimal digits with at most one
/// leading "+" or "-", white space before and after being ignored (ASCII white space and the
/// Unicode space separators, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
/// U+205F, U+3000). False for an empty or all-white-space text, decimal points, exponents,
/// digit-group separators, letters, digits of other scripts, and text that is not valid UTF-8.
/// The number of digits is not limited: "99999999999999999999" is a whole number even though it
/// does not fit 64 bits (to_segment_size says what it becomes).
bool is_integer(std::string_view text);

/// The segment size a front end passes for a whole number typed by the user: `digits` (ASCII
/// decimal digits, at least one) with its sign. A number beyond the 64-bit range becomes
/// INT64_MAX (one segment holds everything) or INT64_MIN (which split_json refuses), exactly.
std::int64_t segment_size_from_digits(std::string_view digits, bool negative);

/// The whole number written in `text` when is_integer(text), else nothing. A number beyond the
/// 64-bit range becomes the nearest 64-bit value: a huge positive size means one segment holds
/// everything (INT64_MAX), a huge negative one stays a size below 1 (INT64_MIN), which the job
/// refuses.
std::optional<std::int64_t> to_segment_size(std::string_view text);

/// The value the field shows after `steps` clicks of its arrows (negative: down) from `text`.
/// Inside first_step_value..last_step_value it moves by `steps` and stops at either end; from a
/// text outside that list (a number beyond either end, or no number) the first step lands on its
/// nearest end, and a text that is no number lands on first_step_value. Zero steps: the value
/// the text holds, put into the list in the same way.
std::int64_t stepped_segment_size(std::string_view text, int steps);

} // namespace tranchette::front
