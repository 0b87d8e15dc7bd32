// The plain files of a folder on POSIX systems: std::filesystem's listing with each entry's own
// type (lstat), and unlink, which never removes a folder.
#include "write/folder_entries.h"

#include "job_error.h"

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tranchette {

bool for_each_regular_file(const std::filesystem::path& dir,
                           const std::function<bool(const std::filesystem::path& name)>& each) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        // symlink_status: a link is not followed, so one that leads to a regular file is a link.
        if (it->symlink_status(status_error).type() == std::filesystem::file_type::regular &&
            !each(it->path().filename())) {
            return true;
        }
    }
    return !error;
}

std::optional<std::string> remove_regular_file(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return last_system_error();
    }
    if (!S_ISREG(status.st_mode)) {
        return "no longer a regular file";
    }
    if (::unlink(path.c_str()) != 0) {
        return last_system_error();
    }
    return std::nullopt;
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native() == b.native();
}

} // namespace tranchette
