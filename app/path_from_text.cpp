#include "app/path_from_text.h"

namespace tranchette::app {

std::filesystem::path path_from_text(const QString& text) {
#ifdef _WIN32
    // Windows paths are UTF-16 natively; going through std::string would use the ANSI code page.
    return std::filesystem::path(text.toStdWString());
#else
    // Elsewhere a path is a byte string, and file names are UTF-8 by convention.
    return std::filesystem::path(text.toStdString());
#endif
}

QString text_from_path(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

} // namespace tranchette::app
