// The array a general split cuts, named by a JSON Pointer (RFC 6901).
#pragma once

#include "job_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette {

/// A parsed JSON Pointer: its text as given, and its reference tokens with "~1" and "~0"
/// already turned into "/" and "~". The empty pointer (no tokens) names the whole document.
struct JsonPointer {
    std::string text;
    std::vector<std::string> tokens;
};

/// Parses `text` as a JSON Pointer: empty, or "/" followed by tokens separated by "/", in which
/// "~0" stands for "~" and "~1" for "/". Fails with "the path '<text>' is not a JSON Pointer: it
/// must be empty or begin with '/'" or "...: '~' must be followed by 0 or 1 (at character N)".
[[nodiscard]] JobResult parse_json_pointer(std::string_view text, JsonPointer& pointer);

/// The array index a token stands for when it is one ("0", or a digit 1 to 9 and more digits,
/// within the 64-bit range); nullopt otherwise ("-", "01", "x", "1e3").
std::optional<std::int64_t> array_index_token(std::string_view token);

/// "/data/items" for the first `count` tokens of `pointer`, escaped again ("" for none).
std::string pointer_prefix(const JsonPointer& pointer, std::size_t count);

} // namespace tranchette
