#include "write/segment_pipeline.h"

#include "input/passed_text.h"
#include "write/json_lines_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tranchette {

namespace {

// Below this size a file is written faster than another thread can be handed the work.
constexpr std::size_t parallel_threshold = std::size_t{1} << 20;

bool is_large(const SegmentPlan& plan) {
    return plan.data.run.end - plan.data.run.begin >= parallel_threshold;
}

bool stop_was_requested(const WritingContext& context) {
    return context.stop_requested != nullptr &&
           context.stop_requested->load(std::memory_order_relaxed);
}

// A segment file formatted under its temporary name, or the failure of formatting it.
struct FormattedFile {
    SegmentPlan plan;
    std::unique_ptr<OutputFile> file;
    JobResult failure;
};

// A plan and its place in the job's order, from 0.
struct NumberedPlan {
    std::size_t number;
    SegmentPlan plan;
};

// Formats `plan` into a new temporary file with `buffer`. Throws only what allocation throws; the
// file, if made, is then removed.
FormattedFile format(NumberedPlan& plan, WriteBuffer& buffer) {
    auto file = std::make_unique<OutputFile>();
    JobResult failure =
        plan.plan.json_lines
            ? write_json_lines_temporary(plan.plan.path, plan.plan.data, buffer, *file)
            : write_segment_temporary(plan.plan.path, plan.plan.data, buffer, *file);
    return FormattedFile{std::move(plan.plan), std::move(file), std::move(failure)};
}

// Where the plans run out: at plan number `at`, with the failure that ends the job there (a
// stop, or a step the mode could not plan), or none when every plan was given.
struct PlansEnd {
    std::size_t at = 0;
    JobResult failure;
};

// The job's plans, given out in order to the job's thread and, once a large file comes, to a
// helper thread: each takes the next plan and formats it whenever it is free, so neither waits
// for the other to finish a file of its own. The job's thread commits the formatted files in
// plan order, so files still appear, and are reported, strictly in order. Everything shared is
// under a mutex. What the helper's planning throws is caught there and thrown again on the job's
// thread.
class FormattingQueue {
public:
    FormattingQueue(const WritingContext& context, const SegmentSteps& next)
        : context_(context), next_(next) {}
    FormattingQueue(const FormattingQueue&) = delete;
    FormattingQueue& operator=(const FormattingQueue&) = delete;
    // The helper is done with its file before any of them goes: those not committed are removed.
    ~FormattingQueue() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (helper_.joinable()) {
            helper_.join();
        }
    }

    /// The formatted file next in order, if it is ready; it is then the caller's to commit.
    std::optional<FormattedFile> take_formatted() {
        std::lock_guard lock(mutex_);
        if (formatted_.empty() || !formatted_.front()) {
            return std::nullopt;
        }
        FormattedFile file = std::move(*formatted_.front());
        formatted_.pop_front();
        ++committed_;
        changed_.notify_all(); // the helper may take a plan again
        return file;
    }

    /// Where the plans ran out, once every file before that point has been taken.
    std::optional<PlansEnd> end_reached() {
        std::lock_guard lock(mutex_);
        if (end_ && end_->at == committed_) {
            return std::move(end_);
        }
        return std::nullopt;
    }

    /// Takes the next plan and formats it on this thread with `buffer`. When no plan may be
    /// taken now (files enough are formatting or waiting, or the plans have run out), waits
    /// instead until the helper has formatted the next file in order or the end is reached.
    /// Throws what the helper's planning threw.
    void format_next(WriteBuffer& buffer) {
        std::unique_lock lock(mutex_);
        rethrow_helper_exception();
        std::optional<NumberedPlan> plan = take_plan(lock);
        if (!plan) {
            // Nothing to take, and the next file in order is the helper's (the files this
            // thread formats are taken before it asks again): wait for it.
            changed_.wait(lock, [this] {
                return (!formatted_.empty() && formatted_.front()) || can_take() ||
                       (end_ && end_->at == committed_) || helper_exception_;
            });
            rethrow_helper_exception();
            return;
        }
        if (!helper_.joinable() && is_large(plan->plan)) {
            start_helper();
        }
        lock.unlock();
        FormattedFile formatted = format(*plan, buffer);
        lock.lock();
        post(plan->number, std::move(formatted));
    }

private:
    // So many files may be formatting or waiting to be committed at once. Each waits closed
    // and holds no memory; the bound keeps a fast thread from running far ahead of a slow one,
    // which is as much as a stop may still let complete.
    static constexpr std::size_t max_in_flight = 3;

    bool can_take() const { return !end_ && !failed_ && next_plan_ - committed_ < max_in_flight; }

    // The next plan and its number, or nothing when none may be taken now. A stop request, or
    // a step the mode could not plan, ends the plans there.
    std::optional<NumberedPlan> take_plan(std::unique_lock<std::mutex>&) {
        if (!can_take()) {
            return std::nullopt;
        }
        if (stop_was_requested(context_)) {
            end_ = PlansEnd{next_plan_, JobError{stopped_message}};
            return std::nullopt;
        }
        std::optional<SegmentStep> step = next_();
        if (!step) {
            end_ = PlansEnd{next_plan_, std::nullopt};
            return std::nullopt;
        }
        if (auto* failure = std::get_if<JobError>(&*step)) {
            end_ = PlansEnd{next_plan_, std::move(*failure)};
            return std::nullopt;
        }
        formatted_.emplace_back();
        return NumberedPlan{next_plan_++, std::get<SegmentPlan>(std::move(*step))};
    }

    // Files the job takes after a failed one would only be removed again: no more are taken.
    void post(std::size_t number, FormattedFile file) {
        failed_ = failed_ || file.failure.has_value();
        formatted_[number - committed_] = std::move(file);
        changed_.notify_all();
    }

    void rethrow_helper_exception() {
        if (helper_exception_) {
            std::rethrow_exception(std::exchange(helper_exception_, nullptr));
        }
    }

    void start_helper() {
        helper_buffer_.emplace(write_buffer_size); // here, where a failure ends the job
        try {
            helper_ = std::thread([this] { help(); });
        } catch (const std::system_error&) {
            // No thread to be had: this thread formats every file.
        }
    }

    // Nothing may escape this thread: a file's failure is a value like any other, and what
    // planning throws goes to the job's thread, which then ends the job.
    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || can_take(); });
            if (quit_) {
                return;
            }
            std::optional<NumberedPlan> plan;
            try {
                plan = take_plan(lock);
            } catch (...) {
                helper_exception_ = std::current_exception();
                failed_ = true;
                changed_.notify_all();
                continue;
            }
            if (!plan) {
                continue;
            }
            lock.unlock();
            std::optional<FormattedFile> formatted;
            try {
                formatted = format(*plan, *helper_buffer_);
            } catch (const std::exception& exception) {
                JobError failure = write_failure(plan->plan.path, exception.what());
                formatted = FormattedFile{std::move(plan->plan), nullptr, std::move(failure)};
            }
            lock.lock();
            post(plan->number, std::move(*formatted));
        }
    }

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

// Complete segment files waiting under their temporary names to be flushed to the disk and
// renamed, in order. Flushing each file on its own waits for the disk each time (half a
// millisecond or more), which would dominate a job of many small files; a batch waits once, for
// one sync of the file system. That wait runs on a thread of its own while the next batch is
// written, and the batch's files are renamed and reported, on the job's thread, once it is over.
class PendingFiles {
public:
    explicit PendingFiles(const WritingContext& context,
                          const std::function<void()>& report_written)
        : context_(context), report_written_(report_written) {}
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles() { wait_for_sync(); } // the files it syncs go with this object

    /// Takes a complete file and starts writing it to the disk. When the batch has grown large
    /// or old enough, renames the batch before it (once synced) and starts syncing this one.
    [[nodiscard]] JobResult add(std::unique_ptr<OutputFile> file, std::uint64_t size) {
        if (!file_system_sync_) {
            file_system_sync_.emplace(file->final_path().parent_path());
        }
        // Where the file system cannot be synced at once, each file is flushed as it is done.
        if (JobResult error = file->finish_writing(!file_system_sync_->available())) {
            return fail_after(*error);
        }
        if (open_.empty()) {
            started_ = std::chrono::steady_clock::now();
        }
        open_.push_back(std::move(file));
        bytes_ += size;
        if (open_.size() >= max_files || bytes_ >= max_bytes ||
            std::chrono::steady_clock::now() - started_ >= max_age) {
            if (JobResult error = rename_synced()) {
                return error;
            }
            seal();
        }
        return std::nullopt;
    }

    /// Ends the job with `failure` after committing the complete files before it, unless one of
    /// those fails first.
    [[nodiscard]] JobResult fail_after(JobError failure) {
        if (JobResult error = commit()) {
            return error;
        }
        return failure;
    }

    /// Flushes and renames every waiting file, in order (see rename_synced).
    [[nodiscard]] JobResult commit() {
        if (JobResult error = rename_synced()) {
            return error;
        }
        seal();
        return rename_synced();
    }

private:
    // The open batch becomes the sealed one, and its sync starts. A batch of one file is
    // flushed on its own instead (a sync of the file system would also wait for what other
    // programs wrote), and so is every file where the file system cannot be synced.
    void seal() {
        sealed_ = std::move(open_);
        open_.clear();
        bytes_ = 0;
        synced_ = false;
        if (sealed_.size() < 2 || !file_system_sync_ || !file_system_sync_->available()) {
            return;
        }
        try {
            sync_ = std::async(std::launch::async,
                               [sync = &*file_system_sync_] { return sync->sync(); });
        } catch (const std::system_error&) {
            synced_ = file_system_sync_->sync(); // no thread to be had: wait here
        }
    }

    void wait_for_sync() {
        if (sync_.valid()) {
            synced_ = sync_.get();
        }
    }

    // Waits for the sealed batch's sync, then for each file in order: flushes it on its own
    // unless the sync covered it (or failed, when flushing each also tells which one failed),
    // checks that the input is unchanged, renames it into place and reports it. The first
    // failure discards that file and the ones after it; the files before it stay in place.
    [[nodiscard]] JobResult rename_synced() {
        wait_for_sync();
        if (sealed_.empty()) {
            return std::nullopt;
        }
        const std::filesystem::path dir = sealed_.front()->final_path().parent_path();
        // A stop asked for before this batch keeps its files, which are complete; one asked for
        // while the batch is renamed (by whoever hears the reports) ends it at once.
        const bool stop_asked_before = stop_was_requested(context_);
        JobResult result;
        std::size_t renamed = 0;
        for (std::unique_ptr<OutputFile>& file : sealed_) {
            result = file->flush_to_disk(synced_);
            if (!result) {
                // A file whose text came from an input that changed meanwhile may hold
                // anything: it never reaches its final name.
                result = context_.input.check_unchanged();
            }
            if (!result) {
                result = file->commit();
            }
            if (result) {
                break;
            }
            ++renamed;
            report_written_();
            if (!stop_asked_before && stop_was_requested(context_) && &file != &sealed_.back()) {
                result = JobError{stopped_message};
                break;
            }
        }
        sealed_.clear(); // discards whatever was not renamed
        if (renamed > 0) {
            flush_directory(dir);
        }
        if (result) {
            open_.clear(); // the job ends here: nothing after the failure appears
        }
        return result;
    }

    // Files wait closed, so a batch holds no descriptors; its size bounds how many files a
    // failure can hold back, and its age how late their reports come.
    static constexpr std::size_t max_files = 16384;
    static constexpr std::uint64_t max_bytes = std::uint64_t{32} << 20;
    static constexpr std::chrono::milliseconds max_age{250};

    const WritingContext& context_;
    const std::function<void()>& report_written_;
    std::optional<FileSystemSync> file_system_sync_;
    std::vector<std::unique_ptr<OutputFile>> open_;   // being gathered
    std::vector<std::unique_ptr<OutputFile>> sealed_; // being synced
    std::future<bool> sync_;
    bool synced_ = false; // the sealed batch's sync is over and succeeded
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
};

std::uint64_t run_size(const SegmentPlan& plan) {
    return plan.data.run.end - plan.data.run.begin;
}

} // namespace

JobResult write_segments(const WritingContext& context, const SegmentSteps& next,
                         const std::function<void()>& report_written) {
    // The writers release the input they copy window by window; what is left of it behind a
    // file that is in place goes too, once a window of it has gathered. (A later file may read
    // a little of it again: the envelope's "@odata.context", a media element's other members.)
    std::size_t released = 0;
    // A media element's other members are read again for each of its files, behind and ahead
    // of the runs. Their pages go once the files of the next element come: without that, they
    // (the system may cache a file in pieces of up to 2 MiB and map a whole piece at once) would
    // stay, element after element. Releasing them after every file instead would unmap them
    // and map them again for each file: measured, that doubled the time of a job of one media
    // entry a file.
    std::optional<MediaElement> element_in_use;
    const auto written_through = [&](const SegmentPlan& plan) {
        if (plan.data.run.end >= released + passed_text_window) {
            context.input.release(released, plan.data.run.end);
            released = plan.data.run.end;
        }
        const std::optional<MediaElement>& element = plan.data.element;
        if (element_in_use &&
            (!element || element->element.begin != element_in_use->element.begin)) {
            context.input.release_touched(element_in_use->element.begin,
                                          element_in_use->media.begin);
            context.input.release_touched(element_in_use->media.end, element_in_use->element.end);
        }
        element_in_use = element;
    };
    PendingFiles pending(context, report_written);
    FormattingQueue queue(context, next); // after `pending`: its helper stops first
    for (;;) {
        while (std::optional<FormattedFile> formatted = queue.take_formatted()) {
            if (formatted->failure) {
                return pending.fail_after(*formatted->failure);
            }
            if (JobResult error =
                    pending.add(std::move(formatted->file), run_size(formatted->plan))) {
                return error;
            }
            written_through(formatted->plan);
        }
        if (std::optional<PlansEnd> end = queue.end_reached()) {
            return end->failure ? pending.fail_after(*end->failure) : pending.commit();
        }
        queue.format_next(context.buffer);
    }
}

} // namespace tranchette
