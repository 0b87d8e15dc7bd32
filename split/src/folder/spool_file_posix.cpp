#include "folder/spool_file.h"

#include "folder/segment_name.h"
#include "folder/temporary_name.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tranchette {

bool create_spool_file(const OutputFolder& folder, const std::filesystem::path& base_name,
                       NativeHandle& handle) {
#ifdef O_TMPFILE
    handle = openat(folder.handle(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle >= 0) {
        return true;
    }
    // File systems without unnamed files (and older kernels) say so in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return false;
    }
#endif
    // A temporary name the next job of this base name removes, should this one be killed in
    // the moment between the two calls.
    const std::filesystem::path name =
        temporary_name_for(record_segment_name(base_name, 0)).filename();
    handle = openat(folder.handle(), name.c_str(),
                    O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) {
        return false;
    }
    unlinkat(folder.handle(), name.c_str(), 0);
    return true;
}

} // namespace tranchette
