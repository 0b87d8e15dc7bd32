// The hidden names segment files carry while they are being written, and the removal of those an
// interrupted job left behind.
#pragma once

#include "job_error.h"

#include <filesystem>

namespace tranchette {

class OutputFolder;

/// A fresh temporary name in the folder of `final_path`: ".{final name}.{16 hex digits}.tmp", or,
/// when the final name is too long to take the additions (file systems allow 255 characters),
/// ".tranchette-{16 hex digits naming the base}.{16 hex digits}.tmp", where the first digits are
/// a hash of the part of the name before its last "_segment_". The random digits differ on each
/// call, so a leftover or foreign file is never reused.
std::filesystem::path temporary_name_for(const std::filesystem::path& final_path);

/// True when `name` (a file name, no folder) is a temporary name that temporary_name_for gives for
/// some segment file of the input base name `base_name`.
bool is_temporary_name_of(const std::filesystem::path& name,
                          const std::filesystem::path& base_name);

/// The hidden name of the lock file of the segment files of `base_name` in their folder
/// (OutputFolder::lock_base_name): ".{base}.tranchette-lock", or, when that is too long for a file
/// name, ".tranchette-{16 hex digits naming the base}.tranchette-lock". Never a temporary name.
std::filesystem::path lock_name_for(const std::filesystem::path& base_name);

/// Removes the temporary files that an earlier job for `base_name` left in `folder` when it was
/// killed or the machine stopped: regular files whose names is_temporary_name_of accepts, and
/// nothing else, removed in the folder held. Fails with folder_replaced_failure, removing
/// nothing, when the folder's path no longer leads to it once the listing is done. Other
/// failures (a folder that cannot be read, a file that cannot be removed) are ignored: the job
/// goes on, and its own files get new names.
[[nodiscard]] JobResult remove_leftover_temporaries(const OutputFolder& folder,
                                                    const std::filesystem::path& base_name);

} // namespace tranchette
