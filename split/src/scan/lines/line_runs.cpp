/*
 * Validates JSON Lines in runs of whole lines and hands them on in text order, whatever order the
 * threads finish in. add() queues a run, a validating thread claims it and scans it without the
 * lock, and take_front() then passes on what is validated at the front of the queue. One mutex
 * guards the queue, the readable length, the count of held entries and the first error. Without
 * threads, add() scans the run itself. finish() belongs after the last add() and before
 * destruction, which drops runs no thread has claimed.
 */
#include "scan/lines/line_runs.h"

#include "scan/exact/exact_scan.h"
#include "scan/fast/fast_scan.h"
#include "scan/index_collection.h"
#include "scan/path/array_at_path.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

namespace tranchette {

namespace {

std::atomic<std::size_t> line_run_size_in_tests{0};

constexpr const char* no_memory_message = "not enough memory to validate the lines";

} // namespace

void set_line_run_size(std::size_t bytes) {
    line_run_size_in_tests.store(bytes, std::memory_order_relaxed);
}

std::size_t current_line_run_size() {
    const std::size_t size = line_run_size_in_tests.load(std::memory_order_relaxed);
    return size != 0 ? size : line_run_size;
}

// With a run size of 4, "12\n345\n6" is cut at 7: the search starts at byte 3 and finds the line
// feed at 6. From 7 it would start at 10, past the end, so the last run ends at 8.
std::size_t line_run_end(std::string_view text, std::size_t begin) {
    const std::size_t from = begin + current_line_run_size() - 1;
    if (from >= text.size()) {
        return text.size();
    }
    const void* line_feed = std::memchr(text.data() + from, '\n', text.size() - from);
    return line_feed == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(line_feed) - text.data()) + 1;
}

JobError name_fault(std::string_view text, const LineRun& run, std::size_t lines_before) {
    // These two are told apart by their text. They are no faults of the JSON, so scanning again
    // would not find them.
    if (run.error->message == stopped_message || run.error->message == no_memory_message) {
        return *run.error;
    }
    CollectionIndex index;
    ArrayAtPath lines;
    lines.lines = true;
    const JobResult named = index_collection_exact(
        text.substr(run.offset, run.size), std::numeric_limits<std::int64_t>::max(), index, {},
        &lines, nullptr, TextOrigin{run.offset, lines_before});
    // Named again with the lines before the run counted; the same fault either way.
    return named ? *named : *run.error;
}

LineRuns::LineRuns(std::string_view text, TextReader read, PassedText passed,
                   LineRunWriting writing, std::size_t threads, Take take, std::uint64_t readable)
    : text_(text), read_(std::move(read)), passed_(std::move(passed)), writing_(writing),
      take_(std::move(take)), readable_(readable) {
    // When the system refuses the first thread, threads_ stays empty and add() validates on its
    // caller's thread.
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { validate_runs(); });
        } catch (const std::system_error&) {
            break; // done with fewer
        }
    }
}

LineRuns::~LineRuns() {
    {
        // Set under the mutex, so that a thread between testing quit_ and going to sleep cannot
        // miss the wake-up. A run being validated is finished before its thread ends.
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    work_came_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void LineRuns::validate(LineRun& run) {
    try {
        const std::size_t offset = run.offset;
        // The scans count from the run's first byte: in a run at 65536, a read at 10 goes to byte
        // 65546 of the text.
        const TextReader read = [this, offset](std::size_t at, char* into, std::size_t size) {
            return read_(offset + at, into, size);
        };
        const PassedText passed = [this, offset](std::size_t begin, std::size_t end) {
            return passed_ ? passed_(offset + begin, offset + end) : JobResult{};
        };
        // A limit of one entry gives each entry a run of its own, and without an envelope its size
        // is that of the entry alone.
        run.entries = sizing_by_count(1, writing_.line_ending_size, writing_.compact);
        run.entries.envelope_bytes = 0;
        CollectionIndex index;
        ArrayAtPath lines;
        lines.lines = true;
        // Read in chunks no larger than the run, so that a validating thread holds buffers of
        // about its size (a chunk's positions take four bytes a byte).
        const std::size_t chunk = std::min(classified_chunk_size, (run.size + 63) / 64 * 64);
        const std::string_view text = text_.substr(run.offset, run.size);
        bool valid = false;
        run.error = index_collection_fast(
            text, std::numeric_limits<std::int64_t>::max(), index, passed, valid, read, &lines,
            &run.entries, FastScanThreads{1, std::max<std::size_t>(chunk, 64), run.offset == 0});
        if (!run.error && !valid) {
            // The scan that goes byte by byte finds the fault and names its position.
            run.error =
                index_collection_exact(text, std::numeric_limits<std::int64_t>::max(), index,
                                       passed, &lines, &run.entries, TextOrigin{run.offset, 0});
        }
        run.max_depth = index.max_depth;
    } catch (const std::bad_alloc&) {
        // Leaves nothing of a partial scan, so the failed run adds nothing to entries_held_.
        run.entries.runs.clear();
        run.error = JobError{no_memory_message};
    }
}

JobResult LineRuns::add(std::size_t offset, std::size_t size) {
    auto run = std::make_unique<LineRun>();
    run->offset = offset;
    run->size = size;
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
        // Validated here, once the text holds it.
        run_done_.wait(lock, [&] { return offset + size <= readable_ || read_failed_; });
        // After a failed reading the run is dropped unvalidated, and what is returned may be no
        // error.
        if (read_failed_ || failure_) {
            return failure_;
        }
        lock.unlock();
        validate(*run);
        run->validated = true;
        lock.lock();
        in_flight_.push_back(std::move(run));
        take_front(lock);
        return failure_;
    }
    in_flight_.push_back(std::move(run));
    work_came_.notify_one();
    // The run just added counts: the 32nd in flight makes the caller wait until one is taken. A
    // failure ends the wait too, since nothing is taken after it.
    run_done_.wait(lock, [&] { return failure_ || in_flight_.size() < most_runs_ahead; });
    return failure_;
}

void LineRuns::readable(std::uint64_t bytes, bool failed) {
    {
        const std::lock_guard lock(mutex_);
        readable_ = bytes;
        read_failed_ = read_failed_ || failed;
    }
    // Both are needed: validating threads wait for text on the one, and add() without threads on
    // the other.
    work_came_.notify_all();
    run_done_.notify_all();
}

JobResult LineRuns::finish() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: take_front() removes a run before calling take_, which may
    // still be running and may yet fail.
    run_done_.wait(lock, [&] { return failure_ || (in_flight_.empty() && !taking_); });
    return failure_;
}

void LineRuns::forget_unreadable() {
    const std::lock_guard lock(mutex_);
    // Goes from the back, where the runs added last lie, and stops at the first that is claimed or
    // readable. A claimed run must stay, as its thread holds a plain pointer to it.
    while (!in_flight_.empty() && !in_flight_.back()->claimed &&
           in_flight_.back()->offset + in_flight_.back()->size > readable_) {
        in_flight_.pop_back();
    }
    run_done_.notify_all();
}

JobResult LineRuns::failure() {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void LineRuns::validate_runs() {
    std::unique_lock lock(mutex_);
    for (;;) {
        LineRun* run = nullptr;
        // The first run no thread has claimed, once the text holds it.
        work_came_.wait(lock, [&] {
            if (quit_) {
                return true;
            }
            for (const std::unique_ptr<LineRun>& each : in_flight_) {
                if (!each->claimed) {
                    // The entries of the runs validated and not yet taken are held in memory:
                    // beyond most_entries_held, only the front run is validated.
                    if (each->offset + each->size <= readable_ &&
                        (each == in_flight_.front() || entries_held_ < most_entries_held)) {
                        run = each.get();
                    }
                    // Looks no further than the first unclaimed run. The front run is exempt from
                    // the limit, or nothing could be taken and the count would never fall.
                    // Full-size runs of "1\n" hold 32768 entries each, so with four held, a fifth
                    // behind the front waits.
                    return run != nullptr;
                }
            }
            return false;
        });
        if (quit_) {
            return;
        }
        run->claimed = true;
        // The run outlives the unlocked scan: only validated or unclaimed runs leave the queue,
        // and the deque moves pointers, not the runs.
        lock.unlock();
        validate(*run);
        lock.lock();
        run->validated = true;
        entries_held_ += run->entries.runs.size();
        take_front(lock);
    }
}

void LineRuns::take_front(std::unique_lock<std::mutex>& lock) {
    // The run this thread has just validated is not lost: the thread at work tests the front again
    // under the lock before it clears taking_.
    if (taking_) {
        return;
    }
    taking_ = true;
    while (!failure_ && !in_flight_.empty() && in_flight_.front()->validated) {
        std::unique_ptr<LineRun> front = std::move(in_flight_.front());
        in_flight_.pop_front();
        // Runs validated in add() were never counted, so the subtraction stops at 0 instead of
        // wrapping round.
        entries_held_ -= std::min(entries_held_, front->entries.runs.size());
        // Other threads can claim and validate runs while this one is taken; taking_ keeps the
        // order.
        lock.unlock();
        JobResult error;
        try {
            error = take_(*front);
        } catch (const std::bad_alloc&) {
            error = JobError{no_memory_message};
        }
        lock.lock();
        // Overwrites no earlier error, as the loop goes on only while there is none.
        failure_ = std::move(error);
    }
    taking_ = false;
    run_done_.notify_all();
    work_came_.notify_all(); // the runs after may be validated now
}

} // namespace tranchette
