// JSON Lines validated a run of whole lines at a time, on several threads, and handed on in
// order: a line feed is never inside a JSON Lines value, so each run is a text of its own.
#pragma once

#include "input/passed_text.h"
#include "job_error.h"
#include "scan/size/written_sizes.h"
#include "scan/text_position.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tranchette {

/// Bytes of a text validated as one run, at least: it ends at the first line feed from there
/// (one line alone when it is longer).
inline constexpr std::size_t line_run_size = std::size_t{64} << 10;

/// How much of a text validated in runs of lines lies behind the runs before their pages are
/// given back: each release makes the system drop the pages from every processor's tables (run
/// by run, that took 0.4 s of system time a GB).
inline constexpr std::size_t line_runs_release_window = std::size_t{2} << 20;

/// For tests: runs of `bytes` bytes instead (0: line_run_size again).
void set_line_run_size(std::size_t bytes);

/// The size of the runs now (line_run_size, unless a test set another).
std::size_t current_line_run_size();

/// Where the run of at least current_line_run_size() bytes that starts at `begin` in `text`
/// ends: just after the first line feed at or past begin + that size - 1, or at the text's end.
std::size_t line_run_end(std::string_view text, std::size_t begin);

/// One run of whole lines, and what validating it found.
struct LineRun {
    std::size_t offset = 0; ///< of its first byte in the text
    std::size_t size = 0;
    /// Its first fault (with the lines before the run not counted: see name_fault), or the
    /// stop the caller asked for.
    JobResult error;
    /// A run for each entry, its span in the run and its size as written (RunSizing's `bytes`:
    /// the entry alone in a file with no envelope).
    RunSizing entries;
    std::size_t max_depth = 0; ///< as CollectionIndex counts it for JSON Lines
    bool claimed = false;      ///< by a validating thread
    bool validated = false;
};

/// How the entries are written, for their sizes: as JSON Lines, or pretty-printed with
/// `line_ending_size` bytes a line ending.
struct LineRunWriting {
    std::size_t line_ending_size = 1;
    bool compact = false;
};

/// The fault of `run` (validated, with an error) in `text`, named where it lies in the text:
/// its line (the runs before it held `lines_before`) and byte.
JobError name_fault(std::string_view text, const LineRun& run, std::size_t lines_before);

/// Validates runs of lines of one text on up to `threads` threads (none: each on the thread
/// that adds it), and gives them to `take` in order, one thread at a time (whichever finished
/// the first run not yet taken). A run is validated once the text holds it (see readable()).
/// The first error `take` returns ends the work: no later run is taken. Nothing it runs throws
/// across a thread: a failure to get memory is the run's error.
class LineRuns {
public:
    using Take = std::function<JobResult(const LineRun&)>;

    /// `text` is read in place where the scans do, and through `read` (at offsets of `text`)
    /// where they read into buffers; `passed` is told of each run's bytes as the scans pass
    /// them (at offsets of `text`), and an error it returns ends that run with it. `readable`:
    /// the bytes of `text` that may be read already.
    LineRuns(std::string_view text, TextReader read, PassedText passed, LineRunWriting writing,
             std::size_t threads, Take take, std::uint64_t readable = UINT64_MAX);
    ~LineRuns();
    LineRuns(const LineRuns&) = delete;
    LineRuns& operator=(const LineRuns&) = delete;

    /// Validates the run [offset, offset + size), once the text holds it. Waits while
    /// most_runs_ahead are in flight; returns the first error of taking the runs so far.
    [[nodiscard]] JobResult add(std::size_t offset, std::size_t size);
    /// The text holds `bytes` bytes now; `failed`: it will hold no more.
    void readable(std::uint64_t bytes, bool failed);
    /// Waits until every run added is taken (or one failed) and returns the first error.
    [[nodiscard]] JobResult finish();
    /// Drops the runs the text does not hold, none of them claimed: for a reading that failed.
    void forget_unreadable();
    /// The first error of taking the runs so far.
    JobResult failure();

    /// Runs added and not yet taken, at most: each holds 32 bytes an entry. Enough to cover
    /// the pieces a spool may still be writing (1 MiB each), so that a reading does not wait
    /// for it: with 4 a job on a 1 GB .jsonl.gz took 2.81 s instead of 2.55.
    static constexpr std::size_t most_runs_ahead = 32;

    /// Entries of the runs validated and not yet taken, at most, beyond those of the front run:
    /// 32 bytes each, so 4 MiB. Lines of two bytes ("1\n") held 64 MiB without it.
    static constexpr std::size_t most_entries_held = std::size_t{1} << 17;

private:
    void validate(LineRun& run);
    void validate_runs();
    // Takes the validated runs at the front, in order, unless another thread is at it.
    // `lock` holds the mutex.
    void take_front(std::unique_lock<std::mutex>& lock);

    std::string_view text_;
    TextReader read_;
    PassedText passed_;
    LineRunWriting writing_;
    Take take_;

    std::mutex mutex_;
    std::condition_variable work_came_; // a run was added, or more of the text is readable
    std::condition_variable run_done_;  // a run was taken, or the taking failed
    std::deque<std::unique_ptr<LineRun>> in_flight_;
    std::uint64_t readable_;
    bool read_failed_ = false;
    bool taking_ = false;          // a thread takes the validated runs
    std::size_t entries_held_ = 0; // of the runs validated and not yet taken
    JobResult failure_;
    bool quit_ = false;
    std::vector<std::thread> threads_; // last: they start once everything they use exists
};

} // namespace tranchette
