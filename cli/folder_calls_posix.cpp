#include "cli/folder_calls.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tranchette::cli {

FolderCall make_folder(const std::filesystem::path& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        return {FolderCall::made, {}};
    }
    if (errno == EEXIST) {
        return {FolderCall::existed, {}};
    }
    return {FolderCall::failed, std::generic_category().message(errno)};
}

bool remove_empty_folder(const std::filesystem::path& path) {
    return rmdir(path.c_str()) == 0;
}

bool is_separator(std::filesystem::path::value_type c, bool) {
    return c == '/';
}

bool is_verbatim(const std::filesystem::path&) {
    return false;
}

} // namespace tranchette::cli
