// The system's own calls that make and remove one folder, as the output folder needs them.
#pragma once

#include <filesystem>
#include <string>

namespace tranchette::cli {

/// What one call to make a folder did.
struct FolderCall {
    enum Result {
        made,    ///< this call created the folder
        existed, ///< something (a folder, a file, a link) already had that name
        failed,  ///< the system refused; `reason` says why
    };
    Result result = failed;
    std::string reason; ///< UTF-8, one line, when `failed`
};

/// Asks the system to create the one folder `path` (mkdir, CreateDirectoryW), its parent
/// already there; "." and ".." in it are the system's to resolve, and on Windows "\\?\" paths
/// and paths beyond 260 characters go to it as they stand. Never throws.
FolderCall make_folder(const std::filesystem::path& path);

/// Removes the folder `path` if it is empty (rmdir, RemoveDirectoryW); returns false, touching
/// nothing, when it is not empty, is gone or cannot be removed.
bool remove_empty_folder(const std::filesystem::path& path);

/// True when `c` ends one name of a path as the system reads it: '/'; on Windows also '\',
/// though only '\' in a "\\?\" path (`verbatim`), which the system takes as it stands.
bool is_separator(std::filesystem::path::value_type c, bool verbatim);

/// True when `path` starts with "\\?\" (on Windows; never elsewhere).
bool is_verbatim(const std::filesystem::path& path);

} // namespace tranchette::cli
