// Paths as UTF-8 text, the form every front end's texts take, whatever the platform's own form
// of a path is (UTF-16 on Windows).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tranchette::front {

/// The path whose text is the UTF-8 `text`: the same characters whatever the platform's native
/// form of a path is.
std::filesystem::path path_from_utf8(std::string_view text);

/// The text of `path` as UTF-8, exactly: for the system, not for a message (see shown_path).
std::string path_to_utf8(const std::filesystem::path& path);

/// The text of `path` as messages show it: path_to_utf8, then shown_text (split_job.h).
std::string shown_path(const std::filesystem::path& path);

} // namespace tranchette::front
