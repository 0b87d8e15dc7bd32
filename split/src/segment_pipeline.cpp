#include "segment_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tranchette {

namespace {

// Below this size a file is written faster than another thread can be handed the work.
constexpr std::size_t parallel_threshold = std::size_t{1} << 20;

bool is_large(const SegmentPlan& plan) {
    return plan.data.run.end - plan.data.run.begin >= parallel_threshold;
}

// A second thread that formats one segment file at a time into its own buffer. Work is
// handed over under a mutex, which also orders every access to the results.
class HelperWriter {
public:
    HelperWriter() : buffer_(write_buffer_size), thread_([this] { loop(); }) {}
    HelperWriter(const HelperWriter&) = delete;
    HelperWriter& operator=(const HelperWriter&) = delete;
    ~HelperWriter() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    /// Starts writing `plan` to a temporary file of `file`.
    void start(const SegmentPlan& plan, OutputFile& file) {
        std::lock_guard lock(mutex_);
        plan_ = &plan;
        file_ = &file;
        result_.reset();
        busy_ = true;
        wake_.notify_all();
    }

    /// Waits for the file started last and gives its result.
    JobResult finish() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !busy_; });
        return result_;
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return busy_ || quit_; });
            if (quit_) {
                return;
            }
            const SegmentPlan& plan = *plan_;
            OutputFile& file = *file_;
            lock.unlock();
            JobResult result;
            // Nothing may escape this thread; a failure is a value like any other.
            try {
                result = write_segment_temporary(plan.path, plan.data, buffer_, file);
            } catch (const std::exception& exception) {
                file.discard();
                result = write_failure(plan.path, exception.what());
            }
            lock.lock();
            result_ = std::move(result);
            busy_ = false;
            wake_.notify_all();
        }
    }

    WriteBuffer buffer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const SegmentPlan* plan_ = nullptr;
    OutputFile* file_ = nullptr;
    JobResult result_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything it uses exists
};

JobError stopped_error() {
    return JobError{stopped_message};
}

bool stop_was_requested(const WritingContext& context) {
    return context.stop_requested != nullptr &&
           context.stop_requested->load(std::memory_order_relaxed);
}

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
                result = stopped_error();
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
    const auto written_through = [&](const SegmentPlan& plan) {
        if (plan.data.run.end >= released + passed_text_window) {
            context.input.release(released, plan.data.run.end);
            released = plan.data.run.end;
        }
        // A media element's other members are read again for each of its files, behind and
        // ahead of the runs: without this, the pages around them (the system may cache a file
        // in pieces of up to 2 MiB and map a whole piece at once) would stay, element after
        // element.
        if (const auto& element = plan.data.element) {
            context.input.release_touched(element->element.begin, element->media.begin);
            context.input.release_touched(element->media.end, element->element.end);
        }
    };
    std::optional<HelperWriter> helper;
    PendingFiles pending(context, report_written);
    std::optional<SegmentStep> step = next();
    while (step) {
        if (auto* error = std::get_if<JobError>(&*step)) {
            return pending.fail_after(*error);
        }
        if (stop_was_requested(context)) {
            return pending.fail_after(stopped_error());
        }
        const SegmentPlan first = std::get<SegmentPlan>(std::move(*step));
        step = next();
        const auto* second = step ? std::get_if<SegmentPlan>(&*step) : nullptr;
        if (second == nullptr || !is_large(first) || !is_large(*second)) {
            auto file = std::make_unique<OutputFile>();
            if (JobResult error =
                    write_segment_temporary(first.path, first.data, context.buffer, *file)) {
                return pending.fail_after(*error);
            }
            if (JobResult error = pending.add(std::move(file), run_size(first))) {
                return error;
            }
            written_through(first);
            continue;
        }

        if (!helper) {
            helper.emplace();
        }
        auto first_file = std::make_unique<OutputFile>();
        auto second_file = std::make_unique<OutputFile>(); // removed unless committed
        helper->start(*second, *second_file);
        // Whatever happens on this thread, the helper is done with second_file before it goes.
        struct WaitForHelper {
            HelperWriter& helper;
            ~WaitForHelper() { helper.finish(); }
        } wait_for_helper{*helper};
        JobResult first_result =
            write_segment_temporary(first.path, first.data, context.buffer, *first_file);
        JobResult second_result = helper->finish();
        if (first_result) {
            return pending.fail_after(*first_result);
        }
        if (JobResult error = pending.add(std::move(first_file), run_size(first))) {
            return error;
        }
        if (second_result) {
            return pending.fail_after(*second_result);
        }
        if (JobResult error = pending.add(std::move(second_file), run_size(*second))) {
            return error;
        }
        written_through(*second);
        step = next();
    }
    return pending.commit();
}

} // namespace tranchette
