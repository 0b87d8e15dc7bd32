// The job's plans formatted into segment files, on the job's thread and, once a large file
// comes, on a helper thread too.
#pragma once

#include "job_error.h"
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

namespace tranchette {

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

/// The job's plans, given out in order to the job's thread and, once a large file comes, to a
/// helper thread: each takes the next plan and formats it whenever it is free, so neither waits
/// for the other to finish a file of its own. The job's thread commits the formatted files in
/// plan order, so files still appear, and are reported, strictly in order. Everything shared is
/// under a mutex. What the helper's planning throws is caught there and thrown again on the job's
/// thread.
class FormattingQueue {
public:
    FormattingQueue(const WritingContext& context, const SegmentSteps& next)
        : context_(context), next_(next) {}
    FormattingQueue(const FormattingQueue&) = delete;
    FormattingQueue& operator=(const FormattingQueue&) = delete;
    /// The helper is done with its file before any of them goes: those not committed are
    /// removed.
    ~FormattingQueue();

    /// The formatted file next in order, if it is ready; it is then the caller's to commit.
    std::optional<FormattedFile> take_formatted();

    /// Where the plans ran out, once every file before that point has been taken.
    std::optional<PlansEnd> end_reached();

    /// Takes the next plan and formats it on this thread with `buffer`. When no plan may be
    /// taken now (files enough are formatting or waiting, or the plans have run out), waits
    /// instead until the helper has formatted the next file in order or the end is reached.
    /// Throws what the helper's planning threw.
    void format_next(WriteBuffer& buffer);

private:
    // So many files may be formatting or waiting to be committed at once. Each waits closed
    // and holds no memory; the bound keeps a fast thread from running far ahead of a slow one,
    // which is as much as a stop may still let complete.
    static constexpr std::size_t max_in_flight = 3;

    bool can_take() const { return !end_ && !failed_ && next_plan_ - committed_ < max_in_flight; }

    // The next plan and its number, or nothing when none may be taken now. A stop request, or
    // a step the mode could not plan, ends the plans there.
    std::optional<NumberedPlan> take_plan(std::unique_lock<std::mutex>&);

    // Files the job takes after a failed one would only be removed again: no more are taken.
    void post(std::size_t number, FormattedFile file);

    void rethrow_helper_exception();

    void start_helper();

    // Nothing may escape this thread: a file's failure is a value like any other, and what
    // planning throws goes to the job's thread, which then ends the job.
    void help();

    const WritingContext& context_;
    const SegmentSteps& next_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // One entry per plan taken and not yet committed, in order: empty while it is formatting.
    std::deque<std::optional<FormattedFile>> formatted_;
    std::size_t next_plan_ = 0; // plans taken
    std::size_t committed_ = 0; // files taken by the committing thread
    std::optional<PlansEnd> end_;
    bool failed_ = false; // a file failed, or the helper's planning threw: no more plans are taken
    bool quit_ = false;
    std::exception_ptr helper_exception_;
    std::optional<WriteBuffer> helper_buffer_;
    std::thread helper_; // last: started once everything it uses exists
};

} // namespace tranchette
