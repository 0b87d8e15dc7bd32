// The one-line summary of a running job that a terminal shows and redraws in place.
#pragma once

#include <cstdint>
#include <optional>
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

/// Where the reading of a streamed or compressed input stands (the job's InputProgress, and the
/// time).
struct ReadingFigures {
    std::uint64_t read = 0;            ///< bytes taken from the input, compressed as they are
    std::optional<std::uint64_t> size; ///< the input's size, where it is a file
    std::uint64_t decompressed = 0;    ///< bytes of the document they gave
    double seconds = 0;                ///< since the job began
};

/// The text of the progress line while the input is read, without any control character. With
/// a known size, the share of it read, cut to a whole percent: "Reading: 42% of 1.2 GB
/// compressed, 3.4 GB of JSON, 350 MB/s"; without one (a pipe), what was read: "Reading: 1.2
/// GB, 350 MB/s". " compressed, N of JSON" only when the document's bytes are not the input's
/// (a compressed input); the rate is that of the input's bytes (sizes as byte_size_text writes
/// them), left out while no time has passed. Never fails.
std::string reading_line(const ReadingFigures& figures);

/// `seconds` as a short duration for people: "12 s", "3 min 05 s", "2 h 07 min".
std::string short_duration(double seconds);

} // namespace tranchette::cli
