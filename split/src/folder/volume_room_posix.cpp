// The room of a volume on POSIX systems: fstatvfs and fpathconf on the output folder, opened once.
#include "folder/volume_room.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tranchette {

VolumeRoom volume_room(const std::filesystem::path& dir) {
    VolumeRoom room;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return room;
    }
    // -1 when the folder sets no limit or the system cannot tell: the usual 255 then stands.
    const long name_max = ::fpathconf(fd, _PC_NAME_MAX);
    if (name_max > 0) {
        room.longest_name = static_cast<std::size_t>(name_max);
    }
    struct statvfs status {};
    if (::fstatvfs(fd, &status) == 0) {
        // f_bavail counts blocks of f_frsize bytes; some systems leave f_frsize 0.
        const std::uint64_t block = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
        if (block != 0) {
            room.block_size = block;
            room.free_blocks = static_cast<std::uint64_t>(status.f_bavail);
        }
        // A file system without a fixed number of file slots (btrfs, a tmpfs without
        // nr_inodes) reports none in all.
        if (status.f_files != 0) {
            room.free_files = static_cast<std::uint64_t>(status.f_favail);
        }
    }
    ::close(fd);
    return room;
}

} // namespace tranchette
