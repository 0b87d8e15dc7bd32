/*
 * Makes and removes one folder through the wide-character Windows calls and tells how the system
 * splits a path into names.
 */
#include "cli/folder_calls.h"

#include "split/split_job.h"

#include <windows.h>

namespace tranchette::cli {

FolderCall make_folder(const std::filesystem::path& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) != 0) {
        return {FolderCall::made, {}};
    }
    // Read at once, because a later system call may overwrite the thread's error code.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) {
        return {FolderCall::existed, {}};
    }
    return {FolderCall::failed, system_error_text(code)};
}

bool remove_empty_folder(const std::filesystem::path& path) {
    return RemoveDirectoryW(path.c_str()) != 0;
}

// `a/b` has a separator normally, but none when verbatim.
bool is_separator(std::filesystem::path::value_type c, bool verbatim) {
    return c == L'\\' || (!verbatim && c == L'/');
}

bool is_verbatim(const std::filesystem::path& path) {
    return path.native().starts_with(L"\\\\?\\");
}

} // namespace tranchette::cli
