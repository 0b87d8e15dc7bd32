// The plain files of a folder on POSIX systems: the folder held is listed (fdopendir), each
// entry's own type is taken (lstat, through the folder), and unlinkat never removes a folder.
#include "folder/folder_entries.h"

#include "folder/output_folder.h"
#include "job_error.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tranchette {

namespace {

bool is_regular_entry(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_REG; // DT_LNK for a link: it is not followed
    }
    struct stat status {};
    return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

} // namespace

bool for_each_regular_file(const OutputFolder& folder,
                           const std::function<bool(const std::filesystem::path& name)>& each) {
    if (!folder.is_open()) {
        return false;
    }
    const int copy = ::dup(folder.handle());
    if (copy < 0) {
        return false;
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return false;
    }
    // The copy shares its position with the folder's descriptor, which an earlier listing moved.
    ::rewinddir(listing);
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (is_regular_entry(folder.handle(), *entry) &&
            !each(std::filesystem::path(entry->d_name))) {
            break;
        }
    }
    ::closedir(listing);
    return complete;
}

std::optional<std::string> remove_regular_file(const OutputFolder& folder,
                                               const std::filesystem::path& name) {
    if (!folder.is_open()) {
        return folder.open_error();
    }
    struct stat status {};
    if (::fstatat(folder.handle(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return last_system_error();
    }
    if (!S_ISREG(status.st_mode)) {
        return "no longer a regular file";
    }
    if (::unlinkat(folder.handle(), name.c_str(), 0) != 0) {
        return last_system_error();
    }
    return std::nullopt;
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.native() == b.native();
}

} // namespace tranchette
