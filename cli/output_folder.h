// The folder the segment files go to, made ready before a job starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tranchette::cli {

/// Makes sure `folder` is a folder: an existing one is taken as it is, a missing one is created
/// with its missing parents. Returns the error line when that fails: "Error: '<folder>' exists
/// and is not a folder" when something else (a file) has that name, or "Error: cannot create
/// the output folder '<folder>': <reason>". Paths in the line are UTF-8.
std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder);

} // namespace tranchette::cli
