/*
 * Hands segment plans from the thread that validates a stream to the one that writes the files,
 * through a bounded queue guarded by one mutex and one condition variable. plan() checks the
 * volume's room and queues a plan, next_step() takes plans in order, and end() tells the writer
 * whether the set is complete. A stop travels the other way: next_step() or writing_ended() sets
 * stopped_, and plan() then fails. write_as_they_come() drives the writing side and holds every
 * rename until the planning has ended complete.
 */
#include "job/files_as_they_come.h"

#include "folder/room_check.h"
#include "job/streamed_input.h"

#include <chrono>
#include <string>

namespace tranchette {

namespace {

// Plans made ahead of the files: each holds a few hundred bytes; the planning waits beyond.
constexpr std::size_t most_plans_ahead = 64;

// How often a wait for plans looks at the caller's stop request.
constexpr std::chrono::milliseconds stop_look{50};

} // namespace

FilesAsTheyCome::FilesAsTheyCome(const SplitContext& context, std::uint64_t room_kept)
    : context_(context), room_kept_(room_kept) {}

FilesAsTheyCome::~FilesAsTheyCome() {
    writing_ended();
}

JobResult FilesAsTheyCome::plan(SegmentPlan plan) {
    // Done before the lock is taken: the room counters belong to the planning side alone, and
    // asking the volume must not hold up the writer.
    if (JobResult error = check_room(plan.bytes)) {
        return error;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return plans_.size() < most_plans_ahead || !bounded_ ||
               stopped_.load(std::memory_order_relaxed);
    });
    if (stopped_.load(std::memory_order_relaxed)) {
        return JobError{stopped_message};
    }
    plans_.push_back(std::move(plan));
    ++planned_;
    lock.unlock();
    changed_.notify_all();
    return std::nullopt;
}

void FilesAsTheyCome::end(bool complete) {
    {
        // Both flags change under one lock; next_step() would otherwise see ended_ with complete_
        // still false and report a problem for a complete set.
        const std::lock_guard lock(mutex_);
        ended_ = true;
        complete_ = complete;
    }
    changed_.notify_all();
}

std::optional<SegmentStep> FilesAsTheyCome::next_step() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Tested before the queue, so plans still waiting are dropped once the planning has given
        // up.
        if (ended_ && !complete_) {
            return StepProblem{};
        }
        if (!plans_.empty()) {
            SegmentPlan plan = std::move(plans_.front());
            plans_.pop_front();
            // Wakes a plan() that waits because the queue is full.
            changed_.notify_all();
            return plan;
        }
        if (ended_) {
            return std::nullopt;
        }
        changed_.wait_for(lock, stop_look);
        if (stop_was_requested(context_.stop_requested)) {
            // The stop does not end this wait by itself: plan() fails on the flag, and the loop
            // leaves once end() has been called.
            stopped_ = true;
            changed_.notify_all();
        }
    }
}

void FilesAsTheyCome::plan_without_bound() {
    const std::lock_guard lock(mutex_);
    // With the bound kept, the plan after most_plans_ahead would wait forever, as the thread that
    // should take plans is the one waiting.
    bounded_ = false;
}

void FilesAsTheyCome::writing_ended() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

// The volume is asked for its free room every spool_room_step bytes of files; in between, what
// they take is taken off its last answer.
JobResult FilesAsTheyCome::check_room(std::uint64_t bytes) {
    if (context_.compression() != SegmentCompression::none) {
        bytes = 0;
    }
    const std::uint64_t kept = spool_free_reserve + room_kept_;
    // Both counters start at 0, so the first plan asks the volume. With kept at 2 GiB and 5 GiB
    // free, free_known_ becomes 3 GiB; a 1 GiB file leaves 2 GiB, and a 3 GiB file after it asks
    // again at once.
    if (bytes > free_known_ || written_ >= next_look_) {
        const VolumeRoom room = room_of(context_.output_dir);
        // Stays at this value when the volume gives no answer: no size exceeds it, and the
        // subtraction below leaves it alone.
        free_known_ = UINT64_MAX;
        if (const std::optional<std::uint64_t> free_room = free_bytes(room)) {
            const std::uint64_t free = *free_room;
            if (free < bytes + room.block_size + kept) {
                return JobError{"there is no room in '" + path_text(context_.output_dir) +
                                "' for the segment files of " + context_.input.shown_name() + ": " +
                                size_text(written_) + " of them written, " + size_text(free) +
                                " free"};
            }
            free_known_ = free - kept;
        }
        next_look_ = written_ + spool_room_step;
    }
    free_known_ = free_known_ == UINT64_MAX ? free_known_ : free_known_ - bytes;
    written_ += bytes;
    return std::nullopt;
}

WritingEnd write_as_they_come(const SplitContext& context, FilesAsTheyCome& files,
                              const std::function<std::int64_t()>& entries, bool json_lines,
                              bool keeps_input) {
    std::int64_t run_count = 0;
    std::int64_t items = 0;
    bool told = false;
    std::int64_t written = 0;
    // The files are renamed once the input has ended: the texts a plain file's job tells
    // before its first file come with the first.
    const auto report_written = [&] {
        if (!told) {
            told = true;
            // Final by now, since renames wait for the end of the planning; a count still growing
            // would make the progress run backwards. With 4 files the steps are 25, 50, 75 and
            // 100.
            run_count = files.planned();
            items = entries();
            context.reporter.update_status(std::string(enumerating_status_text));
            context.reporter.update_status(total_items_status_text(items));
            context.reporter.update_status(std::string(segmenting_status_text));
        }
        ++written;
        const double progress =
            (static_cast<double>(written) / static_cast<double>(run_count)) * 100;
        context.reporter.post_event(std::string(update_progress_event), progress);
        context.reporter.update_status(record_progress_status_text(items, progress));
    };
    WritingContext writing = context.writing();
    writing.renames_at_end = true;
    writing.keeps_input = keeps_input;
    WritingEnd end = write_segments(
        writing, [&files]() { return files.next_step(); }, report_written);
    if (end.failure) {
        files.writing_ended(); // the reading stops; after a problem it may go on
    }
    if (!end.failure && !end.problem) {
        context.outcome.total_segments = files.planned();
        tell_older_files(context,
                         SegmentSet{context.base_name, false, json_lines, context.compression()},
                         [count = files.planned()](std::int64_t) { return count; });
    }
    return end;
}

} // namespace tranchette
