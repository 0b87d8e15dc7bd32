// The plain files of a folder, as the system lists them, checks them and removes them: one
// definition of each per platform, in folder_entries_posix.cpp and folder_entries_win32.cpp
// (split/CMakeLists.txt builds one of them).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tranchette {

/// Calls `each` with the name (no folder) of every regular file directly in `dir`: not
/// folders, not links or other reparse points (even those that lead to a regular file), not
/// devices or other special files. `each` returns false to end the listing there. Returns false
/// when the folder cannot be read, or its listing breaks off, whatever `each` was told before;
/// true once every entry has been seen or `each` ended it. On Windows the system lists the
/// folder itself (FindFirstFileExW): the C runtime's directory reader, which std::filesystem goes
/// through with MinGW, takes no "\\?\" path and no folder beyond 260 characters.
bool for_each_regular_file(const std::filesystem::path& dir,
                           const std::function<bool(const std::filesystem::path& name)>& each);

/// Removes the file at `path` if it is a regular file itself, as for_each_regular_file counts
/// them. Nothing when it is removed; otherwise the reason, one line: "no longer a regular file"
/// for a folder, a link or anything else that is there now, or the system's reason
/// (last_system_error) when it is not there or the system refuses. Never removes a folder,
/// and removes a link (never what it leads to) only if one took the file's place between the
/// check and the removal.
std::optional<std::string> remove_regular_file(const std::filesystem::path& path);

/// True when `a` and `b`, file names without a folder, name the same file in one folder: equal
/// code unit for code unit, or on Windows, whose file names ignore case, equal as the system
/// compares them there (CompareStringOrdinal, ignoring case).
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tranchette
