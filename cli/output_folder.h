// The folder the segment files go to, made ready before a job starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tranchette::cli {

/// Makes sure `folder` is a folder: an existing one is taken as it is, a missing one is created
/// with its missing parents, which `created` lists, the folder itself last. Returns the error
/// line when that fails: "Error: '<folder>' exists and is not a folder" when something else (a
/// file) has that name, or "Error: cannot create the output folder '<folder>': <reason>". Paths
/// in the line are UTF-8.
std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& created);

/// After a job that wrote nothing: removes the folders prepare_output_folder created, the last
/// first, as long as they are empty, so that a failed run leaves the disk as it found it. A
/// folder that is not empty (another program put something there) stays, and so do those
/// around it. Failures are ignored.
void remove_created_folders(const std::vector<std::filesystem::path>& created);

} // namespace tranchette::cli
