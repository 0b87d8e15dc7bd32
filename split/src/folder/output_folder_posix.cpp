// The output folder on POSIX systems: a descriptor of the folder (O_DIRECTORY), the calls made
// relative to it, and a lock file held with flock.
#include "folder/output_folder.h"

#include "folder/temporary_name.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tranchette {

namespace {

constexpr int lock_attempts = 16;

FileIdentity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The folder an empty path means: the current one, where a file "x" goes.
const char* folder_name(const std::filesystem::path& dir) {
    return dir.empty() ? "." : dir.c_str();
}

} // namespace

bool OutputFolder::open(const std::filesystem::path& dir) {
    close();
    path_ = dir;
    open_error_.clear();
    const int fd = ::open(folder_name(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        open_error_ = last_system_error();
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    handle_ = fd;
    identity_ = identity_of(status);
    return true;
}

void OutputFolder::close() {
    if (lock_ != no_handle) {
        // Removed while still locked: a job waiting for this file finds it gone and makes its own.
        ::unlinkat(handle_, lock_name_.c_str(), 0);
        ::close(lock_);
        lock_ = no_handle;
    }
    if (handle_ != no_handle) {
        ::close(handle_);
        handle_ = no_handle;
    }
}

JobResult OutputFolder::check_in_place() const {
    struct stat status {};
    // The path is followed as at the start: a folder given as a link may still be one.
    if (::stat(folder_name(path_), &status) != 0 || identity_of(status) != identity_) {
        return folder_replaced_failure(path_);
    }
    return std::nullopt;
}

JobResult OutputFolder::check_not_input(const std::filesystem::path& name) const {
    struct stat status {};
    if (protects_ && handle_ != no_handle &&
        ::fstatat(handle_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && identity_of(status) == protected_) {
        return input_replaced_failure(path_ / name);
    }
    return std::nullopt;
}

JobResult OutputFolder::lock_base_name(const std::filesystem::path& base_name) {
    if (handle_ == no_handle || lock_ != no_handle) {
        return std::nullopt;
    }
    const std::filesystem::path name = lock_name_for(base_name);
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        const int lock =
            ::openat(handle_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (lock < 0) {
            return std::nullopt;
        }
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(lock);
            if (held) {
                return lock_held_failure(base_name, path_);
            }
            return std::nullopt;
        }
        // The job that held the lock removes the file before it lets go: locked here is only
        // the file that still has the name.
        struct stat held {};
        struct stat named {};
        if (::fstat(lock, &held) == 0 &&
            ::fstatat(handle_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_of(held) == identity_of(named)) {
            lock_ = lock;
            lock_name_ = name;
            return std::nullopt;
        }
        ::close(lock);
    }
    return std::nullopt;
}

} // namespace tranchette
