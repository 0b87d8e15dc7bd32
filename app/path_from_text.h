// Turns the text of a path field into a file-system path.
#pragma once

#include <QString>

#include <filesystem>

namespace tranchette::app {

/// The path named by `text`, character for character. No narrow code page is involved, so
/// names with characters outside the system's ANSI code page ("é", "中文", emoji) reach the
/// file system intact: on Windows the text goes over as UTF-16, elsewhere as UTF-8 bytes.
/// Never fails; an empty text gives an empty path.
std::filesystem::path path_from_text(const QString& text);

/// The text of `path` as a field shows it: the inverse of path_from_text for any text it made
/// (UTF-16 on Windows, UTF-8 bytes elsewhere). Never fails.
QString text_from_path(const std::filesystem::path& path);

} // namespace tranchette::app
