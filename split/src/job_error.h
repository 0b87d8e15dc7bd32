// Errors of the split job are plain values carrying the text shown after "Error: ".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tranchette {

/// One failure of the job. `message` is the status text without the "Error: " prefix and says
/// what failed and where.
struct JobError {
    std::string message;
};

/// The failure of a job whose caller asked it to stop.
inline constexpr const char* stopped_message = "stopped before all segment files were written";

/// Empty when the step succeeded.
using JobResult = std::optional<JobError>;

/// The reason the last system call on this thread failed (errno, or GetLastError() on
/// Windows), as one line of UTF-8 text without a final period, in the system's language.
std::string last_system_error();

/// The path as UTF-8 text, the way messages show it (no narrow code page on Windows).
std::string path_text(const std::filesystem::path& path);

} // namespace tranchette
