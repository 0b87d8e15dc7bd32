// The output folder on Windows: a handle of the folder that does not share deletion, so that it
// cannot be renamed while held; its identity (volume serial number and file index) checked
// against its path; and a lock file that no one else may open and that goes when closed.
#include "folder/output_folder.h"

#include "folder/temporary_name.h"

#include <windows.h>

namespace tranchette {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder an empty path means: the current one, where a file "x" goes.
std::wstring folder_name(const std::filesystem::path& dir) {
    return dir.empty() ? std::wstring(L".") : dir.native();
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// The attributes and identity of what `path` names, the last step not followed when
// `own_entry` (a link is then itself); false when it cannot be opened.
bool look_at(const std::wstring& path, bool own_entry, BY_HANDLE_FILE_INFORMATION& information) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (own_entry ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    return known;
}

} // namespace

bool OutputFolder::open(const std::filesystem::path& dir) {
    close();
    path_ = dir;
    open_error_.clear();
    // Not shared for deletion: while held, the folder can be neither renamed nor removed.
    const HANDLE handle =
        CreateFileW(folder_name(dir).c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        open_error_ = last_system_error();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            SetLastError(ERROR_DIRECTORY);
        }
        open_error_ = last_system_error();
        CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    identity_ = identity_of(information);
    return true;
}

void OutputFolder::close() {
    if (lock_ != no_handle) {
        CloseHandle(lock_); // FILE_FLAG_DELETE_ON_CLOSE removes it
        lock_ = no_handle;
    }
    if (handle_ != no_handle) {
        CloseHandle(handle_);
        handle_ = no_handle;
    }
}

JobResult OutputFolder::check_in_place() const {
    BY_HANDLE_FILE_INFORMATION information{};
    // The path is followed as at the start: a folder given as a link may still be one.
    if (!look_at(folder_name(path_), false, information) || identity_of(information) != identity_) {
        return folder_replaced_failure(path_);
    }
    return std::nullopt;
}

JobResult OutputFolder::check_not_input(const std::filesystem::path& name) const {
    BY_HANDLE_FILE_INFORMATION information{};
    if (protects_ && handle_ != no_handle && look_at((path_ / name).native(), true, information) &&
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        identity_of(information) == protected_) {
        return input_replaced_failure(path_ / name);
    }
    return std::nullopt;
}

JobResult OutputFolder::lock_base_name(const std::filesystem::path& base_name) {
    if (handle_ == no_handle || lock_ != no_handle) {
        return std::nullopt;
    }
    // Shared with no one, and gone once closed (also when the job is killed).
    const HANDLE lock = CreateFileW((path_ / lock_name_for(base_name)).c_str(),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A lock file being deleted as its job ends refuses access for that moment.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
            return lock_held_failure(base_name, path_);
        }
        return std::nullopt;
    }
    lock_ = lock;
    lock_name_ = lock_name_for(base_name);
    return std::nullopt;
}

} // namespace tranchette
