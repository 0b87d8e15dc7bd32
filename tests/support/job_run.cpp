/*
 * Runs split_json once with a fresh recording reporter and returns what was reported together with
 * the outcome.
 */
#include "tests/support/job_run.h"

namespace tranchette::tests {

JobRun run_split(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, SplitOutcome initial) {
    JobRun run;
    // Set before the job, so fields it does not write keep the caller's values.
    run.outcome = initial;
    split_json(input_file, output_dir, segment_size, run.reporter, run.outcome);
    return run;
}

JobRun run_split(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, const SplitOptions& options) {
    JobRun run;
    split_json(input_file, output_dir, segment_size, options, run.reporter, run.outcome);
    return run;
}

} // namespace tranchette::tests
