#include "cli/console_reporter.h"

#include <cstdlib>

namespace tranchette::cli {

namespace {

// The texts the job sends after each segment file: "Total Items: N Processed: P%" in record mode
// (and with --path), "Processed: P% of N Total Items" in media mode.
bool is_file_progress_text(std::string_view text) {
    return (text.starts_with("Total Items: ") && text.find(" Processed: ") != std::string::npos) ||
           (text.starts_with("Processed: ") && text.ends_with(" Total Items"));
}

// Redrawing on every file of a job with thousands of small files would cost more than the files.
constexpr auto min_redraw_interval = std::chrono::milliseconds(100);

} // namespace

ConsoleReporter::ConsoleReporter(std::FILE* stream, ConsoleStyle style, std::uintmax_t input_bytes,
                                 Clock::time_point start)
    : stream_(stream), style_(style), input_bytes_(input_bytes), start_(start) {}

void ConsoleReporter::update_status(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The job sends this text just before it writes its first segment file; until then nothing
    // it does leaves anything behind.
    if (text == segmenting_status_text) {
        writing_started_ = true;
        writing_start_ = Clock::now();
    }
    if (style_.quiet && !text.starts_with(error_status_prefix)) {
        return;
    }
    // On a terminal the progress line shows how far the files are, in place: a line for each
    // file would scroll everything else away (38,000 lines for a job of 38,000 files).
    if (style_.terminal && writing_started_ && is_file_progress_text(text)) {
        return;
    }
    const bool had_line = drawn_length_ > 0;
    erase_locked();
    write_locked(text);
    write_locked("\n");
    if (had_line) {
        draw_locked(Clock::now());
    }
    std::fflush(stream_);
}

void ConsoleReporter::post_event(const std::string& key, double payload) {
    if (key != update_progress_event) {
        return;
    }
    std::lock_guard lock(mutex_);
    ++figures_.files_written;
    figures_.percent = payload;
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ >= min_redraw_interval || payload >= 100) {
        draw_locked(now);
        std::fflush(stream_);
    }
}

void ConsoleReporter::input_read(const InputProgress& progress) {
    std::lock_guard lock(mutex_);
    reading_ = progress;
}

void ConsoleReporter::redraw() {
    std::lock_guard lock(mutex_);
    if (figures_.files_written > 0 || reading_) {
        draw_locked(Clock::now());
        std::fflush(stream_);
    }
}

void ConsoleReporter::finish() {
    std::lock_guard lock(mutex_);
    erase_locked();
    std::fflush(stream_);
}

void ConsoleReporter::exit_if_nothing_written(const std::string& failure, int exit_code,
                                              const std::function<void()>& before_exit) {
    std::lock_guard lock(mutex_);
    if (writing_started_ || reading_) {
        return;
    }
    erase_locked();
    write_locked(error_status_text(failure));
    write_locked("\n");
    std::fflush(stream_);
    if (before_exit) {
        before_exit();
    }
    // The job's thread is reading or validating the input, or waits for this lock to announce
    // its first file: ending here cannot leave a file behind.
    std::_Exit(exit_code);
}

void ConsoleReporter::draw_locked(Clock::time_point now) {
    if (!style_.terminal || style_.quiet) {
        return;
    }
    std::string text;
    if (figures_.files_written == 0 && reading_) {
        text = reading_line({reading_->read, reading_->size, reading_->decompressed,
                             std::chrono::duration<double>(now - start_).count()});
    } else {
        ProgressFigures figures = figures_;
        // Reading and checking the input comes first and goes at its own pace; the rate and the
        // time left are those of writing the files.
        figures.seconds =
            std::chrono::duration<double>(now - (writing_started_ ? writing_start_ : start_))
                .count();
        // The files hold the document, which is the decompressed bytes of a compressed input.
        figures.input_bytes = reading_ ? reading_->decompressed : input_bytes_;
        text = progress_line(figures);
    }
    const std::size_t length = text.size();
    std::string line(1, '\r');
    line += text;
    // Blanks cover what is left of a longer line drawn before.
    if (length < drawn_length_) {
        line.append(drawn_length_ - length, ' ');
    }
    write_locked(line);
    drawn_length_ = length;
    last_draw_ = now;
}

void ConsoleReporter::erase_locked() {
    if (drawn_length_ == 0) {
        return;
    }
    std::string blank(drawn_length_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    write_locked(blank);
    drawn_length_ = 0;
}

void ConsoleReporter::write_locked(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream_);
}

} // namespace tranchette::cli
