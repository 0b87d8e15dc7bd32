/*
 * Tells regular files from directories, following symbolic links; the error_code overloads turn a
 * failed lookup into false instead of an exception.
 */
#include "front/path_kind.h"

#include <system_error>

namespace tranchette::front {

bool names_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool names_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace tranchette::front
