// Running one split job in a test and keeping everything it reported.
#pragma once

#include "split/split_job.h"
#include "tests/support/recording_reporter.h"

#include <cstdint>
#include <filesystem>

namespace tranchette::tests {

/// What one job left behind: every reporter call and the outcome.
struct JobRun {
    RecordingReporter reporter;
    SplitOutcome outcome;
};

/// Runs split_json once, starting from `initial` as the window's outcome of an earlier job
/// (so a test can see which fields the job overwrote).
JobRun run_split(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, SplitOutcome initial = {});

/// Runs split_json with `options` once.
JobRun run_split(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, const SplitOptions& options);

} // namespace tranchette::tests
