// Where a byte of the input lies, in the words error messages use.
#pragma once

#include "input/passed_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tranchette {

/// Where a text lies in the input it is part of: the offset of its first byte and the lines
/// before it. A text that starts after the input's first byte has no byte-order mark.
struct TextOrigin {
    std::size_t byte = 0;
    std::size_t lines_before = 0;
};

/// "line L, column C (byte N)" for `offset` in `text`: line and column count from 1, the column
/// in characters (UTF-8 sequences count once, a leading byte-order mark not at all), the byte
/// offset from 0. An offset at or past the end of the text names the position just after its last
/// character. Counting reads the text from its start; `passed`, when given, is told window by
/// window what has been counted. With `origin`, the line and the byte are the input's; a text
/// from its origin on starts a line.
std::string describe_position(std::string_view text, std::size_t offset,
                              const PassedText& passed = {}, TextOrigin origin = {});

} // namespace tranchette
