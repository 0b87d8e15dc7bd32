// Helpers of the reliability tests: running a job with hooks into its reporter, running it in a
// forked child (resource limits, crash containment, a private mount), and reading the process's
// own memory and descriptor counts.
#pragma once

#include "split/split_job.h"
#include "tests/support/recording_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::reliability {

/// True in builds with AddressSanitizer and UndefinedBehaviorSanitizer, where memory figures
/// mean little and the largest inputs take too long: those cases are skipped or reduced.
#ifdef TRANCHETTE_SANITIZED_BUILD
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

/// A RecordingReporter that runs a hook after recording each call, so a test can change the
/// world at a chosen point of the job ("Opening JSON..." comes just before the input is
/// opened, each "-UPDATE_PROGRESS-" just after a segment file is complete).
class HookedReporter : public tests::RecordingReporter {
public:
    void update_status(const std::string& text) override;
    void post_event(const std::string& key, double payload) override;

    std::function<void(const std::string& text)> on_status;
    std::function<void(const std::string& key, double payload)> on_event;
};

/// What one job did, in a form that can cross a pipe from a child process.
struct JobRun {
    bool failed = false;
    std::int64_t total_segments = 0;
    std::vector<std::string> statuses;
    std::int64_t progress_events = 0;
    /// How far the job raised the process's resident memory at its peak: VmHWM when the job
    /// returned less VmRSS before it started (with free heap memory trimmed and the peak reset
    /// then), in KiB.
    std::int64_t peak_growth_kib = 0;
    /// Names and contents of files a child collected after the job (see collect_files).
    std::vector<std::pair<std::string, std::string>> files;
};

/// Runs split_json with `reporter` (and SplitOptions::jobs `jobs`) and returns what it did.
JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, HookedReporter& reporter,
                 const std::atomic<bool>* stop_requested = nullptr, unsigned jobs = 0);
/// The same with `options`.
JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size, const SplitOptions& options, HookedReporter& reporter,
                 const std::atomic<bool>* stop_requested = nullptr);
/// The same with a reporter without hooks.
JobRun run_split(const std::filesystem::path& input, const std::filesystem::path& output_dir,
                 std::int64_t segment_size);

/// Adds every entry of `dir` to `run.files`, with its content for regular files ("<dir>" for
/// directories): lets a child hand back what it saw in a mount only it can see.
void collect_files(JobRun& run, const std::filesystem::path& dir);

std::string encode(const JobRun& run);
JobRun decode(std::string_view text);

/// Success when the job failed, sent exactly one status line beginning with "Error: ", that line
/// is the last status and equals `expected_error`.
::testing::AssertionResult failed_with(const JobRun& run, const std::string& expected_error);

/// Success when the job succeeded without any "Error: " line.
::testing::AssertionResult succeeded(const JobRun& run);

/// Success when `json_text` is valid JSON with the same values, in the same order, as
/// `expected_json` (compared in the reference reader's canonical form).
::testing::AssertionResult same_json(const std::string& json_text,
                                     const std::string& expected_json);

/// How a forked child ended, and the text it sent back.
struct ChildResult {
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    std::string output;

    bool ok() const { return exited && exit_code == 0; }
    std::string describe() const;
};

/// Limits set in the child before `body` runs.
struct ChildLimits {
    /// RLIMIT_FSIZE in bytes, with SIGXFSZ ignored so that writes fail with EFBIG instead.
    std::optional<std::uint64_t> max_file_size;
    /// The child is killed by SIGALRM after this long (a job that blocks shows up as that).
    unsigned alarm_seconds = 300;
};

/// Exit code a child body uses (through ChildSkip) to say its precondition could not be met.
inline constexpr int child_skip_code = 77;

/// Thrown inside a child body to end the child with child_skip_code and `what()` as output.
struct ChildSkip {
    std::string reason;
};

/// Forks; the child applies `limits`, runs `body` and sends its return value back through a
/// pipe, then ends at once with _exit (nothing of the test framework runs in it). An exception
/// from `body` ends the child with exit code 3 and the exception's text as output.
ChildResult run_in_child(const std::function<std::string()>& body, const ChildLimits& limits = {});

/// Resident memory now (VmRSS) and at its peak (VmHWM) in KiB, from /proc/self/status.
std::int64_t resident_kib();
std::int64_t peak_resident_kib();
/// Makes the peak start again from the current resident memory.
void reset_peak_resident();

/// Number of open file descriptors of this process.
std::size_t open_descriptor_count();

/// `{"@odata.context":"https://example.com/odata/$metadata#Items","value":[` + the
/// comma-separated `elements` + `]}`: an input document, and also what a record-mode segment
/// file holding those elements reads back as.
std::string collection(const std::vector<std::string>& elements);

/// The JSON text of the file at `path` with the white space between tokens removed, read in
/// pieces so that files of hundreds of megabytes need no more than their compact size.
std::string compact_json_file(const std::filesystem::path& path);

/// The names in `dir`, sorted; segment names are given as expected, without the directory.
std::vector<std::string> names_in(const std::filesystem::path& dir);

} // namespace tranchette::reliability
