#include "job_error.h"

#include "split_job.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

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

std::string last_system_error() {
#ifdef _WIN32
    // FormatMessageW rather than std::system_category(), whose text comes in the narrow code
    // page (not UTF-8 on a French or Chinese Windows) and ends in a line break.
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.' || text.back() == L'\u3002')) {
        text.pop_back();
    }
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    return path_text(std::filesystem::path(text));
#else
    return std::generic_category().message(errno);
#endif
}

} // namespace tranchette
