// What a path names, as "Split JSON" and a drop onto a window need to know it.
#pragma once

#include <filesystem>

namespace tranchette::front {

/// True when `path` names an existing regular file, links followed. False when it names
/// nothing, a directory, a device or another special file, or cannot be reached; it never fails
/// otherwise. On Windows the system is asked directly (GetFileAttributesW): the C runtime's
/// stat, which std::filesystem goes through there, refuses "\\?\" paths and may refuse paths
/// beyond 260 characters that the engine itself opens without trouble.
bool names_regular_file(const std::filesystem::path& path);

/// True when `path` names an existing directory (after links); false otherwise, as above.
bool names_directory(const std::filesystem::path& path);

} // namespace tranchette::front
