// The job's reporter on a console: status texts as lines on the error stream, and on a
// terminal a progress line kept below them and redrawn in place.
#pragma once

#include "cli/progress_line.h"
#include "split/split_job.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tranchette::cli {

/// How the reporter writes.
struct ConsoleStyle {
    bool quiet = false;    ///< only "Error: " lines are written
    bool terminal = false; ///< the stream is a terminal: keep a progress line redrawn with "\r"
};

/// Writes what a job reports to `stream` (the error stream). Every status text becomes one line
/// of its own, in the order the job sends them; on a terminal, except the texts after each file
/// ("Total Items: N Processed: P%", "Processed: P% of N Total Items"), whose progress the
/// progress line shows in place. On a terminal a progress line (progress_line)
/// follows them, redrawn in place with a carriage return and blanks; off a terminal the output
/// holds no control character but the line ends. Safe to call from the job's thread and the
/// program's main thread at once. Write errors are ignored: there is nowhere left to report
/// them.
class ConsoleReporter : public JobReporter {
public:
    using Clock = std::chrono::steady_clock;

    ConsoleReporter(std::FILE* stream, ConsoleStyle style, std::uintmax_t input_bytes,
                    Clock::time_point start);

    void update_status(const std::string& text) override;
    /// Counts "-UPDATE_PROGRESS-" events as written files and takes their percentage; any other
    /// event is ignored.
    void post_event(const std::string& key, double payload) override;

    /// Takes how far the reading of a streamed or compressed input has come (the job's
    /// SplitOptions::input_read, on its thread) for the main thread's next redraw(), which shows
    /// it (reading_line) until the first segment file; the files' rate counts the document's
    /// bytes from then on.
    void input_read(const InputProgress& progress);

    /// Redraws the progress line with the time now (its rate and time left move on between
    /// files). Does nothing off a terminal, or before the first segment file and the first
    /// input_read.
    void redraw();

    /// Removes the progress line, so that the last status text is the last line on the stream.
    void finish();

    /// When the job has not yet reached the point where it writes segment files (its
    /// "Segmenting items" status), writes "Error: <failure>" as a line, calls `before_exit` and
    /// ends the program at once with `exit_code`; the job is held back meanwhile, so no file can
    /// have been started. Otherwise returns and does nothing; so also once input_read has been
    /// called: a job that reads a stream or decompresses its input into a temporary file stops
    /// itself, and removes that file as it ends.
    void exit_if_nothing_written(const std::string& failure, int exit_code,
                                 const std::function<void()>& before_exit = {});

private:
    void draw_locked(Clock::time_point now);
    void erase_locked();
    void write_locked(const std::string& text);

    std::mutex mutex_;
    std::FILE* stream_;
    const ConsoleStyle style_;
    const std::uintmax_t input_bytes_;
    const Clock::time_point start_;
    ProgressFigures figures_;
    std::optional<InputProgress> reading_; ///< the last input_read, if any
    bool writing_started_ = false;
    Clock::time_point writing_start_{};
    std::size_t drawn_length_ = 0; ///< characters of the progress line now on screen
    Clock::time_point last_draw_{};
};

} // namespace tranchette::cli
