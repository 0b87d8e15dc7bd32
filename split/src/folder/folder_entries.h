// The plain files of a folder, as the system lists them, checks them and removes them: one
// definition of each per platform, in folder_entries_posix.cpp and folder_entries_win32.cpp
// (split/CMakeLists.txt builds one of them).
#pragma once

#include "split_job.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tranchette {

class OutputFolder;

/// Calls `each` with the name (no folder) of every regular file directly in `folder`: not
/// folders, not links or other reparse points (even those that lead to a regular file), not
/// devices or other special files. `each` returns false to end the listing there. Returns false
/// when the folder is not open or cannot be read, or its listing breaks off, whatever `each` was
/// told before; true once every entry has been seen or `each` ended it. On POSIX systems the
/// folder held is listed (fdopendir of a copy of its descriptor); on Windows the system lists
/// it by its path (FindFirstFileExW): the C runtime's directory reader, which std::filesystem
/// goes through with MinGW, takes no "\\?\" path and no folder beyond 260 characters.
bool for_each_regular_file(const OutputFolder& folder,
                           const std::function<bool(const std::filesystem::path& name)>& each);

/// Removes the entry `name` of `folder` if it is a regular file itself, as for_each_regular_file
/// counts them. Nothing when it is removed; otherwise the reason, one line: "no longer a regular
/// file" for a folder, a link or anything else that is there now, folder_replaced_reason when
/// the folder's path no longer leads to the folder held (checked on Windows, where removals go
/// by path), or the system's reason (last_system_error) when it is not there or the system
/// refuses. Never removes a folder, nor anything outside the folder held, and removes a link
/// (never what it leads to) only if one took the file's place between the check and the
/// removal (on Windows not even then: the file is checked and removed through one handle).
std::optional<std::string> remove_regular_file(const OutputFolder& folder,
                                               const std::filesystem::path& name);

/// True when `a` and `b`, file names without a folder, name the same file in one folder: equal
/// code unit for code unit, or on Windows, whose file names ignore case, equal as the system
/// compares them there (CompareStringOrdinal, ignoring case).
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tranchette
