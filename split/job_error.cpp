/*
 * Turns a path into UTF-8 bytes held in a plain std::string.
 */
#include "job_error.h"

namespace tranchette {

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace tranchette
