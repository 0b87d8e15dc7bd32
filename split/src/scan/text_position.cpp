#include "scan/text_position.h"

#include <algorithm>

namespace tranchette {

std::string describe_position(std::string_view text, std::size_t offset, const PassedText& passed,
                              TextOrigin origin) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    // One pass front to back, window by window, so that a reader releasing what it was told
    // about keeps only a window of a long text in memory.
    std::size_t line = 1 + origin.lines_before;
    std::size_t line_start = 0;
    std::size_t column = 1;
    // A byte-order mark at the start of the file is no character of the text.
    const std::size_t first =
        origin.byte == 0 && offset >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    for (std::size_t at = 0; at < offset; at += passed_text_window) {
        const std::string_view window = before.substr(at, passed_text_window);
        const std::size_t breaks =
            static_cast<std::size_t>(std::count(window.begin(), window.end(), '\n'));
        if (breaks > 0) {
            line += breaks;
            line_start = at + window.rfind('\n') + 1;
            column = 1;
        }
        for (std::size_t i = std::max({line_start, first, at}); i < at + window.size(); ++i) {
            // Continuation bytes (10xxxxxx) belong to the character their lead byte started.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        if (passed) {
            (void)passed(at, at + window.size());
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(origin.byte + offset) + ")";
}

} // namespace tranchette
