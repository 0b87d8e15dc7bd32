// The folder the segment files go to, made ready before a job starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tranchette::cli {

/// Makes sure `folder` is a folder: an existing one is taken as it is, a missing one is created
/// with its missing parents, one name of its path after the other as the system resolves them
/// ("." and ".." included). `created` lists exactly the folders these calls made, outermost
/// first, and nothing that was there before. Returns the failure (shown after error_status_prefix)
/// when that fails, having removed what it made: "'<folder>' exists and is not a folder" when
/// something else (a file) has that name, or "cannot create the output folder '<folder>':
/// <reason>". Paths in it are UTF-8, control characters escaped (front::shown_path).
std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& created);

/// After a job that wrote nothing: removes the folders prepare_output_folder created, the last
/// first, each only while it is empty, so that a failed run leaves the disk as it found it. A
/// folder that is not empty (another program put something there) stays, and so do those
/// around it. Failures are ignored.
void remove_created_folders(const std::vector<std::filesystem::path>& created);

} // namespace tranchette::cli
