// The segment files' base name the command line gives with --name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tranchette::cli {

/// Why `name` (UTF-8, as typed after --name) cannot be the segment files' base name, as the
/// line after error_status_prefix: "--name '': a base name cannot be empty", "--name '..': a
/// base name cannot be '.' or '..'", "--name 'a/b': a base name is a file name without a
/// folder, so it cannot hold '/'" (on Windows '\' too); the name shown as shown_text writes it.
/// Nothing for a name the job can take.
std::optional<std::string> base_name_failure(std::string_view name);

} // namespace tranchette::cli
