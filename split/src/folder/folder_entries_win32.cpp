// The plain files of a folder on Windows, asked of the system itself: FindFirstFileExW for the
// listing, GetFileAttributesW for the check, DeleteFileW (which never removes a folder), and
// file names compared as the system compares them, ignoring case.
#include "folder/folder_entries.h"

#include "folder/output_folder.h"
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

bool for_each_regular_file(const OutputFolder& folder,
                           const std::function<bool(const std::filesystem::path& name)>& each) {
    if (!folder.is_open()) {
        return false;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        FindFirstFileExW(every_entry_of(folder.path()).c_str(), FindExInfoBasic, &entry,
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

// The file is opened itself (a link or junction as such, never what it leads to), checked by
// that handle, and deleted by it: nothing else can take its place in between.
std::optional<std::string> remove_regular_file(const OutputFolder& folder,
                                               const std::filesystem::path& name) {
    if (!folder.is_open()) {
        return folder.open_error();
    }
    if (folder.check_in_place()) {
        return std::string(folder_replaced_reason);
    }
    const HANDLE file =
        CreateFileW((folder.path() / name).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_system_error();
    }
    BY_HANDLE_FILE_INFORMATION information{};
    std::optional<std::string> reason;
    if (!GetFileInformationByHandle(file, &information)) {
        reason = last_system_error();
    } else if ((information.dwFileAttributes & not_plain) != 0) {
        reason = "no longer a regular file";
    } else {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition)) {
            reason = last_system_error();
        }
    }
    CloseHandle(file);
    return reason;
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

} // namespace tranchette
