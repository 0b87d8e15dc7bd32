// The spool: the file in the output folder that holds a streamed input's document while the job
// splits it. One definition per platform, in spool_file_posix.cpp and spool_file_win32.cpp
// (split/CMakeLists.txt builds one of them).
#pragma once

#include "folder/output_folder.h"
#include "native_handle.h"

#include <filesystem>

namespace tranchette {

/// Makes the spool in `folder`, open for reading and writing, that no other program can reach
/// by a name and that is gone once its handle closes, however the job ends: an unnamed file
/// where the system makes one (O_TMPFILE), else a file under a hidden temporary name of
/// `base_name`'s (removed at once on POSIX systems; on Windows deleted on close). False when it
/// cannot be made, with the reason in last_system_error().
bool create_spool_file(const OutputFolder& folder, const std::filesystem::path& base_name,
                       NativeHandle& handle);

} // namespace tranchette
