#include "job/lines_as_they_come.h"

#include "folder/segment_name.h"
#include "input/input_kind.h"
#include "job/files_as_they_come.h"
#include "scan/lines/line_runs.h"
#include "scan/lines/lines_cut.h"
#include "scan/size/written_sizes.h"
#include "write/segment_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace tranchette {

namespace {

// Threads that validate runs of lines beside the reading one, at most. One validates a
// gigabyte in about 0.25 s, faster than any decoder gives it and about as fast as a pipe does.
constexpr std::size_t most_validating_threads = 2;

// How the files are written: what a run's size as written counts.
struct Writing {
    std::size_t line_ending_size = 1;
    bool compact = false;
    std::uint64_t envelope = 0; // of a file, around its entries
};

RunSizing files_cut(const SplitContext& context, const Writing& writing) {
    RunSizing cut;
    cut.max_bytes =
        context.options.max_bytes != 0 ? context.options.max_bytes : RunSizing::no_limit;
    cut.max_entries = context.segment_size;
    cut.line_ending_size = writing.line_ending_size;
    cut.compact = writing.compact;
    cut.envelope_bytes = writing.envelope;
    return cut;
}

// What the reading, the validating threads and the writing share.
class LinesFlow {
public:
    LinesFlow(const SplitContext& context, const Writing& writing, std::size_t validators)
        : context_(context), writing_(writing), files_(context), cut_(files_cut(context, writing)),
          lines_cut_(cut_),
          runs_(
              context.input.text(),
              [&input = context.input](std::size_t offset, char* into, std::size_t size) {
                  return input.read_at(offset, into, size);
              },
              [this](std::size_t, std::size_t) -> JobResult {
                  if (files_.stopped().load(std::memory_order_relaxed)) {
                      return JobError{stopped_message};
                  }
                  return std::nullopt;
              },
              LineRunWriting{writing.line_ending_size, writing.compact}, validators,
              [this](const LineRun& run) { return cut(run); }, 0) {}
    ~LinesFlow() { files_.writing_ended(); }
    LinesFlow(const LinesFlow&) = delete;
    LinesFlow& operator=(const LinesFlow&) = delete;

    /// The files planned, which the writing takes.
    FilesAsTheyCome& files() { return files_; }

    /// A piece of the document as the spool got it: the runs of lines end at the first line
    /// feed after current_line_run_size() bytes.
    JobResult take_piece(std::string_view piece) {
        if (files_.stopped().load(std::memory_order_relaxed)) {
            return JobError{stopped_message};
        }
        if (JobResult error = runs_.failure()) {
            return error;
        }
        const std::size_t piece_start = read_;
        read_ += piece.size();
        for (;;) {
            const std::size_t from =
                std::max(piece_start, run_start_ + current_line_run_size() - 1);
            if (from >= read_) {
                return std::nullopt;
            }
            const void* line_feed =
                std::memchr(piece.data() + (from - piece_start), '\n', read_ - from);
            if (line_feed == nullptr) {
                return std::nullopt;
            }
            const std::size_t end =
                piece_start +
                static_cast<std::size_t>(static_cast<const char*>(line_feed) - piece.data()) + 1;
            if (JobResult error = add_run(end)) {
                return error;
            }
        }
    }

    /// The bytes of the document in the spool: the runs of lines they hold are validated.
    void spooled(std::uint64_t written, bool failed) { runs_.readable(written, failed); }

    /// The reading has ended, with `result`: the last lines are validated and cut, the last
    /// run planned, and the writing told.
    void reading_ended(JobResult result) {
        try {
            // A fault of the document in what was read before the stream failed comes first,
            // whichever thread found it first.
            if (result && result->message != stopped_message) {
                runs_.forget_unreadable();
                if (JobResult earlier = runs_.finish()) {
                    result = std::move(earlier);
                }
            }
            if (!result && (read_ > run_start_ || runs_added_ == 0)) {
                result = add_run(read_); // the last lines, or an empty document
            }
            if (!result) {
                result = runs_.finish();
            }
            if (!result && too_large_) {
                result = too_large_;
            }
            if (!result) {
                lines_cut_.finish();
                result = plan_runs();
            }
        } catch (const std::bad_alloc&) {
            result = JobError{"not enough memory for " + context_.input.shown_name()};
        }
        failure_ = std::move(result);
        files_.end(!failure_);
    }

    /// How the reading ended, once it has.
    JobResult failure() const { return failure_; }
    std::int64_t entries() const { return lines_cut_.entries(); }

private:
    // The run of lines from run_start_ ends before `end`.
    JobResult add_run(std::size_t end) {
        const std::size_t start = run_start_;
        run_start_ = end;
        ++runs_added_;
        return runs_.add(start, end - start);
    }

    // Takes a validated run of lines, in order: its fault ends the job, named where it lies in
    // the document; its entries go into the runs of the files.
    JobResult cut(const LineRun& run) {
        const std::string_view text = context_.input.text();
        if (run.offset == 0) {
            // An empty or UTF-16 document is named as such, not by the fault the grammar finds.
            if (JobResult error =
                    check_input_kind(context_.input.shown_name(), text.substr(0, run.size))) {
                return error;
            }
        }
        if (run.error) {
            return name_fault(text, run, lines_cut_.lines());
        }
        const TextOrigin origin{run.offset, lines_cut_.lines()};
        lines_cut_.add(run);
        // What the scans read of it in place, and what the system mapped around that, goes a
        // window at a time (see index_lines_in_runs); the page it ends in goes with the next.
        const std::size_t end = run.offset + run.size;
        if (end - released_ >= line_runs_release_window) {
            context_.input.release(released_, end);
            released_ = end / InputFile::give_back_block * InputFile::give_back_block;
        }
        if (cut_.too_large && !too_large_) {
            // Told once every line has proved valid, as for a plain file; no file is cut
            // after it.
            too_large_ = too_large_error(*cut_.too_large, cut_.max_bytes,
                                         text.substr(run.offset, run.size), {}, origin);
        }
        return plan_runs();
    }

    // Plans the runs cut since the last call, once the volume has room for them.
    JobResult plan_runs() {
        for (; planned_ < cut_.runs.size(); ++planned_) {
            const SizedRun& run = cut_.runs[planned_];
            const auto k = static_cast<std::int64_t>(planned_ + 1);
            SegmentData data{context_.input.text(), std::nullopt, run.span, std::nullopt,
                             &context_.input};
            data.document = RunHolder{Span{0, 0}, Span{0, 0}}; // nothing around the lines
            data.entries_on_lines = true;
            SegmentPlan plan{context_.output_dir / record_segment_name(context_.base_name, k,
                                                                       writing_.compact,
                                                                       context_.compression()),
                             data};
            plan.entries = run.entries;
            plan.bytes = run.bytes;
            plan.json_lines = writing_.compact;
            if (JobResult error = files_.plan(std::move(plan))) {
                return error;
            }
        }
        return std::nullopt;
    }

    const SplitContext& context_;
    Writing writing_;
    FilesAsTheyCome files_;

    // The reading's own.
    std::size_t run_start_ = 0; // of the run of lines the next line feed may end
    std::size_t read_ = 0;      // bytes of the document
    std::size_t runs_added_ = 0;
    // The taking's own (one thread at a time).
    RunSizing cut_;
    LinesCut lines_cut_;
    JobResult too_large_;      // the first entry too large for a file of its own
    std::size_t released_ = 0; // the runs before it are released
    std::size_t planned_ = 0;

    JobResult failure_; // how the reading ended

    LineRuns runs_; // last: its threads start once everything they use exists
};

} // namespace

JobResult split_lines_as_they_come(const SplitContext& context, InputSpool& spool) {
    Writing writing;
    writing.compact = context.options.format == SplitOptions::Format::json_lines;
    writing.line_ending_size = writing.compact ? 1 : line_ending.size();
    if (!writing.compact) {
        SegmentData empty{context.input.text(), std::nullopt, Span{}, std::nullopt, nullptr};
        empty.document = RunHolder{Span{0, 0}, Span{0, 0}};
        empty.entries_on_lines = true;
        writing.envelope = segment_file_size(empty, context.buffer);
    }
    const std::size_t threads = context.writing().threads;
    LinesFlow flow(context, writing, threads >= 3 ? most_validating_threads : threads == 2 ? 1 : 0);

    SpoolFollower follower;
    follower.piece = [&flow](std::string_view piece) { return flow.take_piece(piece); };
    follower.spooled = [&flow](std::uint64_t written, bool failed) {
        flow.spooled(written, failed);
    };
    // The reading's thread, joined however the writing ends.
    struct Reading {
        LinesFlow& flow;
        std::thread thread;
        ~Reading() {
            flow.files().writing_ended();
            if (thread.joinable()) {
                thread.join();
            }
        }
    } reading{flow, {}};
    const auto read = [&] {
        flow.reading_ended(spool.fill(context.options, &flow.files().stopped(), &follower));
    };
    try {
        reading.thread = std::thread(read);
    } catch (const std::system_error&) {
        // No thread to be had: read it all first, then write, every file planned.
        flow.files().plan_without_bound();
        read();
    }

    const WritingEnd end = write_as_they_come(
        context, flow.files(), [&flow] { return flow.entries(); }, writing.compact);
    if (reading.thread.joinable()) {
        reading.thread.join();
    }
    if (end.problem) {
        return flow.failure();
    }
    if (end.failure) {
        // The reading's own failure comes first: the writing ends when it does.
        JobResult reading_failure = flow.failure();
        return reading_failure && reading_failure->message != stopped_message ? reading_failure
                                                                              : end.failure;
    }
    return std::nullopt;
}

} // namespace tranchette
