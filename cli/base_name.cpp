#include "cli/base_name.h"

#include "split/split_job.h"

namespace tranchette::cli {

std::optional<std::string> base_name_failure(std::string_view name) {
    const std::string named = "--name '" + shown_text(name) + "': ";
    if (name.empty()) {
        return named + "a base name cannot be empty";
    }
    if (name == "." || name == "..") {
        return named + "a base name cannot be '.' or '..'";
    }
#ifdef _WIN32
    constexpr std::string_view separators = "/\\";
#else
    constexpr std::string_view separators = "/";
#endif
    if (const std::size_t at = name.find_first_of(separators); at != std::string_view::npos) {
        return named + "a base name is a file name without a folder, so it cannot hold '" +
               std::string(1, name[at]) + "'";
    }
    return std::nullopt;
}

} // namespace tranchette::cli
