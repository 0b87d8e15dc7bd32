#include "text_position.h"

#include <algorithm>

namespace tranchette {

std::string describe_position(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start =
        before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::size_t column = 1;
    std::size_t first = line_start;
    // A byte-order mark at the start of the file is no character of the text.
    if (line_start == 0 && offset >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        first = 3;
    }
    for (std::size_t i = first; i < offset; ++i) {
        // Continuation bytes (10xxxxxx) belong to the character their lead byte started.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

} // namespace tranchette
