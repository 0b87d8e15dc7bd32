// The differential check behind the fuzzer: runs one whole split job on arbitrary bytes and
// compares what it did with what an independent JSON reader says it should have done.
//
// Shared by the libFuzzer targets in fuzz/ and by the reliability test suite, which
// replays the seed corpus and every regression case through the same check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette::fuzzing {

/// Segment size the check uses for `document`: 1 to 4, taken from its first byte (1 when empty).
/// Leading white space therefore picks the size without changing the document's values.
std::int64_t segment_size_for(std::string_view document);

/// Bounds on the output a single check may ask the job to write.
struct OutputLimits {
    /// Estimated bytes of all segment files together, pretty-printed.
    std::uint64_t max_bytes = 0;
    std::size_t max_files = 0;
};

enum class CheckVerdict { held, violated, skipped };

struct CheckResult {
    CheckVerdict verdict = CheckVerdict::held;
    /// When violated: what went wrong, with the expectation that was not met.
    std::string violation;
    /// Whether the job ran and succeeded.
    bool job_succeeded = false;
};

/// Writes `document` to `work_dir`/in.json, runs split_json on it into `work_dir`/out with
/// segment_size_for(document), and checks the job against the reference reader:
/// - exactly one status line begins with "Error: ", and it is the last one, iff the job failed;
/// - an error line has the expected form, and any "line L, column C (byte N)" in it names the
///   byte N of the input correctly;
/// - a document the reference refuses never succeeds and writes no file; one it accepts is never
///   refused as invalid JSON, and as invalid UTF-8 or too deep only when it is;
/// - the output directory ends up holding exactly the expected segment files (so no temporary
///   file), each of which reads back as exactly the expected values in order: in record mode the
///   runs of "value", in media mode a copy of the element with its "Media" cut into runs;
/// - on success, `total_segments` and the number of progress events equal the number of files.
///
/// `work_dir` must exist; the check empties `work_dir`/out before and after the job.
///
/// With `limits`, a document whose expected output exceeds them is not run at all (verdict
/// `skipped`): deep nesting multiplies the indentation of pretty-printed text, and media mode
/// writes an element once per run, so a few kilobytes of input can ask for gigabytes of output.
CheckResult check_split(std::string_view document, const std::filesystem::path& work_dir,
                        std::optional<OutputLimits> limits = std::nullopt);

/// The same check with a segment size of the caller's choice (at least 1), and the input file
/// named `input_base_name` + ".json" (the segment files are named after it: a long base name
/// brings their names, and those of the temporary files they are written under, near the file
/// system's limit of 255 bytes; the caller keeps the segment names within it).
CheckResult check_split(std::string_view document, std::int64_t segment_size,
                        const std::filesystem::path& work_dir,
                        std::optional<OutputLimits> limits = std::nullopt,
                        std::string_view input_base_name = "in");

} // namespace tranchette::fuzzing
