/*
 * Converts between UTF-8 and UTF-16 in two passes, one that measures and one that fills a string
 * of exactly that size.
 */
#include "win/wide_text.h"

#include <windows.h>

namespace tranchette::win {

std::wstring widen(std::string_view utf8) {
    // The system call rejects a length of 0, so empty text returns early.
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    // Lengths differ by encoding: é is one UTF-16 unit but two bytes here.
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace tranchette::win
