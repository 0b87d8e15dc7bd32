// The plain files of a folder on Windows, asked of the system itself: FindFirstFileExW for the
// listing, GetFileAttributesW for the check, DeleteFileW (which never removes a folder), and
// file names compared as the system compares them, ignoring case.
#include "write/folder_entries.h"

#include "job_error.h"

#include <windows.h>

#include <string>

namespace tranchette {

namespace {

// A folder, a link or junction (any reparse point), a device: none is a plain file.
constexpr DWORD not_plain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// The pattern that lists every entry of `dir`. A "\\?\" path is taken as it stands, so no
// separator may be doubled; an empty path is the current folder, where the files would go.
std::wstring every_entry_of(const std::filesystem::path& dir) {
    std::wstring pattern = dir.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    return pattern + L'*';
}

} // namespace

bool for_each_regular_file(const std::filesystem::path& dir,
                           const std::function<bool(const std::filesystem::path& name)>& each) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        FindFirstFileExW(every_entry_of(dir).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder lists "." and "..", but the root of a drive lists nothing when it is empty.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        if ((entry.dwFileAttributes & not_plain) == 0 &&
            !each(std::filesystem::path(entry.cFileName))) {
            FindClose(search);
            return true;
        }
    } while (FindNextFileW(search, &entry));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return complete;
}

std::optional<std::string> remove_regular_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_system_error();
    }
    if ((attributes & not_plain) != 0) {
        return "no longer a regular file";
    }
    if (!DeleteFileW(path.c_str())) {
        return last_system_error();
    }
    return std::nullopt;
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

} // namespace tranchette
