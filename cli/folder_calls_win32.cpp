#include "cli/folder_calls.h"

#include "front/utf8_paths.h"

#include <windows.h>

namespace tranchette::cli {

namespace {

// The system's text for `code` as one UTF-8 line without a final period (FormatMessageW: the
// narrow text of std::system_category() is not UTF-8 on most systems).
std::string system_reason(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    return front::shown_path(std::filesystem::path(text));
}

} // namespace

FolderCall make_folder(const std::filesystem::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) != 0) {
        return {FolderCall::made, {}};
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        return {FolderCall::existed, {}};
    }
    return {FolderCall::failed, system_reason(code)};
}

bool remove_empty_folder(const std::filesystem::path& path) {
    return RemoveDirectoryW(path.c_str()) != 0;
}

bool is_separator(std::filesystem::path::value_type c, bool verbatim) {
    return c == L'\\' || (!verbatim && c == L'/');
}

bool is_verbatim(const std::filesystem::path& path) {
    return path.native().starts_with(L"\\\\?\\");
}

} // namespace tranchette::cli
