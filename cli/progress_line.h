// The one-line summary of a running job that a terminal shows and redraws in place.
#pragma once

#include <cstdint>
#include <string>

namespace tranchette::cli {

/// Where a job stands.
struct ProgressFigures {
    double percent = 0;             ///< of the segment files, as the job last reported it
    std::int64_t files_written = 0; ///< segment files complete so far
    double seconds = 0;             ///< since the job began writing files
    std::uintmax_t input_bytes = 0; ///< size of the input document
};

/// The text of the progress line, without any control character, for instance
/// " 42.5%  8 files  512.3 MB/s  about 12 s left". The rate is the share of the input that the
/// files written so far hold, per second (1 MB = 1,000,000 bytes); the time left assumes the
/// rest goes at the same pace. Both are left out while they cannot be estimated yet (no time
/// elapsed or nothing written). Never fails.
std::string progress_line(const ProgressFigures& figures);

/// `seconds` as a short duration for people: "12 s", "3 min 05 s", "2 h 07 min".
std::string short_duration(double seconds);

} // namespace tranchette::cli
