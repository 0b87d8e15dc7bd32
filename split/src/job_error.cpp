#include "job_error.h"

#include "split_job.h"

namespace tranchette {

std::string shown_text(std::string_view utf8) {
    constexpr const char* digits = "0123456789abcdef";
    std::string shown;
    shown.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above: they pass as they are.
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xf];
        }
    }
    return shown;
}

std::string path_text(const std::filesystem::path& path) {
    // A name holding a line break or an escape sequence must not fake a line or move the cursor.
    const std::u8string text = path.u8string();
    return shown_text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

} // namespace tranchette
