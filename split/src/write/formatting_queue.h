// The job's plans formatted into segment files, on the job's thread and, once large files
// come, on helper threads too.
#pragma once

#include "job_error.h"
#include "write/compressed_output.h"
#include "write/output_file.h"
#include "write/segment_pipeline.h"
#include "write/write_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tranchette {

/// For tests: `hook` is called, under the queue's lock, each time a queue starts a helper, with
/// the number of helpers it has then (nullptr: nothing is called).
void set_helper_started_hook(void (*hook)(std::size_t helpers));

/// A segment file formatted under its temporary name, or the failure of formatting it.
struct FormattedFile {
    SegmentPlan plan;
    std::unique_ptr<OutputFile> file;
    JobResult failure;
};

/// A plan and its place in the job's order, from 0.
struct NumberedPlan {
    std::size_t number;
    SegmentPlan plan;
};

/// Where the plans run out: at plan number `at`, with the failure that ends the job there (a
/// stop) or the problem of the step the mode could not plan, or neither when every plan was
/// given.
struct PlansEnd {
    std::size_t at = 0;
    JobResult failure;
    std::optional<StepProblem> problem;
};

/// The job's plans, given out in order to the job's thread and to helper threads, one more
/// started with each large plan taken until context.threads format files (none with 1): each
/// takes the next plan and formats it whenever it is free, so none waits for another to finish a
/// file of its own. The job's thread commits the formatted files in plan order, so files still
/// appear, and are reported, strictly in order. Everything shared is under a mutex. What a
/// helper's planning throws is caught there and thrown again on the job's thread. A helper
/// that cannot be started (no thread, no buffer or no compressor to be had) is done without.
/// With context.compression, each thread compresses the files it formats through a
/// SegmentCompressor of its own, made with its first file and reset for each; and with
/// context.threads above 1, as many helpers start as context.threads, after which the job's
/// thread only commits (the files stay bounded by most_files_in_flight).
class FormattingQueue {
public:
    FormattingQueue(const WritingContext& context, const SegmentSteps& next)
        : context_(context), next_(next), threads_(writing_threads(context.threads)),
          max_in_flight_(most_files_in_flight(threads_)) {}
    FormattingQueue(const FormattingQueue&) = delete;
    FormattingQueue& operator=(const FormattingQueue&) = delete;
    /// The helpers are done with their files before any of them goes: those not committed are
    /// removed.
    ~FormattingQueue();

    /// The formatted file next in order, if it is ready; it is then the caller's to commit.
    std::optional<FormattedFile> take_formatted();

    /// Where the plans ran out, once every file before that point has been taken.
    std::optional<PlansEnd> end_reached();

    /// Takes the next plan and formats it on this thread with `buffer`. When no plan may be
    /// taken now (files enough are formatting or waiting, or the plans have run out), waits
    /// instead until a helper has formatted the next file in order or the end is reached.
    /// Throws what a helper's planning threw, and std::bad_alloc when this thread's compressor
    /// cannot be made.
    void format_next(WriteBuffer& buffer);

private:
    bool can_take() const { return !end_ && !failed_ && next_plan_ - committed_ < max_in_flight_; }

    // The next plan and its number, or nothing when none may be taken now. A stop request, or
    // a step the mode could not plan, ends the plans there.
    std::optional<NumberedPlan> take_plan(std::unique_lock<std::mutex>&);

    // Files the job takes after a failed one would only be removed again: no more are taken.
    void post(std::size_t number, FormattedFile file);

    void rethrow_helper_exception();

    // Called under the lock when a large plan is taken: one more helper, while fewer than
    // context.threads - 1 run (context.threads when compressing).
    void start_helper();

    // Nothing may escape this thread: a file's failure is a value like any other, and what
    // planning throws goes to the job's thread, which then ends the job.
    void help(WriteBuffer& buffer, SegmentCompressor* compressor);

    const WritingContext& context_;
    const SegmentSteps& next_;
    const std::size_t threads_; // the job's thread and the most helpers it may have
    // So many files may be formatting or waiting to be committed at once (see
    // most_files_in_flight).
    const std::size_t max_in_flight_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // One entry per plan taken and not yet committed, in order: empty while it is formatting.
    std::deque<std::optional<FormattedFile>> formatted_;
    std::size_t next_plan_ = 0; // plans taken
    std::size_t committed_ = 0; // files taken by the committing thread
    std::optional<PlansEnd> end_;
    bool failed_ = false; // a file failed, or the helper's planning threw: no more plans are taken
    bool quit_ = false;
    bool no_more_helpers_ = false; // one could not be started: the threads running do the work
    std::exception_ptr helper_exception_;
    std::deque<WriteBuffer> helper_buffers_; // one a helper; a deque keeps each where it is
    std::deque<SegmentCompressor> helper_compressors_; // one a helper, when compressing
    std::optional<SegmentCompressor> own_compressor_;  // the job's thread's, from its first file
    std::vector<std::thread> helpers_; // last: started once everything they use exists
};

} // namespace tranchette
