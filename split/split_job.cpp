// Placeholder until the engine lands: every job fails with one status line.
#include "split_job.h"

namespace tranchette {

void split_json(const std::filesystem::path&, const std::filesystem::path&, std::int64_t,
                JobReporter& reporter, SplitOutcome& outcome, const std::atomic<bool>*) {
    reporter.update_status("Opening JSON...Please be patient for large files!");
    outcome.exception_Occured = true;
    reporter.update_status("Error: not implemented yet");
}

} // namespace tranchette
