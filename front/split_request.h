// What "Split JSON" asks for: the three inputs of a window, checked in order before a job starts.
#pragma once

#include "split/split_job.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>

namespace tranchette::front {

/// The error pop-ups of the three checks, in their order of precedence.
inline constexpr std::string_view segment_size_error_text = "Segment size must be an integer.";
inline constexpr std::string_view input_file_error_text =
    "Invalid input JSON file. Please select a valid file.";
inline constexpr std::string_view output_dir_error_text =
    "Invalid output directory. Please select a valid directory.";

/// A request that passed the three checks: what the job is started with.
struct SplitRequest {
    std::filesystem::path input_file;
    std::filesystem::path output_dir;
    std::int64_t segment_size = 0;
    /// What the command line asks beyond the window's three inputs (the window leaves them out).
    SplitOptions options = {};
};

/// The text of the first check that failed, to be shown in the error pop-up.
struct RequestError {
    std::string_view text;
};

/// Checks the three inputs of "Split JSON" in this order and stops at the first that fails:
/// `segment_size_text` (UTF-8) must pass is_integer (segment_size_error_text), `input_file` must
/// name an existing regular file (input_file_error_text), `output_dir` an existing directory
/// (output_dir_error_text), as path_kind.h tells them; a file-system error while checking counts
/// as "does not exist". Valid inputs give the request, with the size as to_segment_size makes it
/// (below 1 is passed on: the job refuses it with its own error line).
std::variant<SplitRequest, RequestError>
check_split_request(const std::filesystem::path& input_file,
                    const std::filesystem::path& output_dir, std::string_view segment_size_text);

} // namespace tranchette::front
