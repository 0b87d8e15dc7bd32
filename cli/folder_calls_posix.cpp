/*
 * Makes and removes one folder through the POSIX calls and answers how paths are written here,
 * turning errno into a result.
 */
#include "cli/folder_calls.h"

#include "split/split_job.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tranchette::cli {

FolderCall make_folder(const std::filesystem::path& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        return {FolderCall::made, {}};
    }
    if (errno == EEXIST) {
        return {FolderCall::existed, {}};
    }
    return {FolderCall::failed, system_error_text(static_cast<unsigned long>(errno))};
}

bool remove_empty_folder(const std::filesystem::path& path) {
    return rmdir(path.c_str()) == 0;
}

// A backslash is an ordinary character in a name here, so `verbatim` changes nothing.
bool is_separator(std::filesystem::path::value_type c, bool) {
    return c == '/';
}

bool is_verbatim(const std::filesystem::path&) {
    return false;
}

} // namespace tranchette::cli
