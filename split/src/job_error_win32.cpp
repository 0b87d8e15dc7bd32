#include "job_error.h"

#include "split_job.h"

#include <windows.h>

namespace tranchette {

std::string system_error_text(unsigned long code) {
    // FormatMessageW rather than std::system_category(), whose text comes in the narrow code
    // page (not UTF-8 on a French or Chinese Windows) and ends in a line break.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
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
}

std::string last_system_error() {
    return system_error_text(GetLastError());
}

} // namespace tranchette
