#include "job_error.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace tranchette {

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    // A name holding a line break or an escape sequence must not fake a line or move the
    // cursor: each control character (U+0000 to U+001F, U+007F) is written as "\n", "\r",
    // "\t" or "\x" and two hex digits, as the front ends show paths (front::shown_text).
    constexpr const char* digits = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char8_t c : text) {
        if (c >= 0x20 && c != 0x7f) {
            shown += static_cast<char>(c);
        } else if (c == u8'\n') {
            shown += "\\n";
        } else if (c == u8'\r') {
            shown += "\\r";
        } else if (c == u8'\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 0xf];
        }
    }
    return shown;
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
