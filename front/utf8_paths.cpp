#include "front/utf8_paths.h"

#include "split/split_job.h"

namespace tranchette::front {

std::filesystem::path path_from_utf8(std::string_view text) {
    // A char8_t string is read as UTF-8 on every platform, whatever the locale.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string shown_path(const std::filesystem::path& path) {
    return tranchette::shown_text(path_to_utf8(path));
}

} // namespace tranchette::front
