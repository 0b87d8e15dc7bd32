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

/// `text` (UTF-8) as a message shows it: each control character (U+0000 to U+001F, U+007F)
/// written as an escape, "\n", "\r", "\t" or "\x" and two lowercase hex digits ("\x1b"), so that
/// a name cannot start a line of its own or move the cursor; everything else, backslashes
/// included, as it is.
std::string shown_text(std::string_view text);

/// The text of `path` as messages show it: path_to_utf8, then shown_text.
std::string shown_path(const std::filesystem::path& path);

} // namespace tranchette::front
