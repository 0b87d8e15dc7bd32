#include "segment_pipeline.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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

bool stop_was_requested(const WritingContext& context) {
    return context.stop_requested != nullptr &&
           context.stop_requested->load(std::memory_order_relaxed);
}

// A file whose text came from an input that changed meanwhile may hold anything: it never
// reaches its final name.
JobResult commit_unless_input_changed(const WritingContext& context, OutputFile& file) {
    if (JobResult error = context.input.check_unchanged()) {
        file.discard();
        return error;
    }
    return file.commit();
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
    std::optional<SegmentStep> step = next();
    while (step) {
        if (auto* error = std::get_if<JobError>(&*step)) {
            return *error;
        }
        if (stop_was_requested(context)) {
            return JobError{stopped_message};
        }
        const SegmentPlan first = std::get<SegmentPlan>(std::move(*step));
        step = next();
        const auto* second = step ? std::get_if<SegmentPlan>(&*step) : nullptr;
        if (second == nullptr || !is_large(first) || !is_large(*second)) {
            OutputFile file;
            JobResult result =
                write_segment_temporary(first.path, first.data, context.buffer, file);
            if (!result) {
                result = commit_unless_input_changed(context, file);
            }
            if (result) {
                return result;
            }
            report_written();
            written_through(first);
            continue;
        }

        if (!helper) {
            helper.emplace();
        }
        OutputFile first_file;
        OutputFile second_file; // removed on every early return unless committed
        helper->start(*second, second_file);
        // Whatever happens on this thread, the helper is done with second_file before it goes.
        struct WaitForHelper {
            HelperWriter& helper;
            ~WaitForHelper() { helper.finish(); }
        } wait_for_helper{*helper};
        JobResult first_result =
            write_segment_temporary(first.path, first.data, context.buffer, first_file);
        JobResult second_result = helper->finish();
        if (!first_result) {
            first_result = commit_unless_input_changed(context, first_file);
        }
        if (first_result) {
            return first_result;
        }
        report_written();
        if (!second_result) {
            second_result = commit_unless_input_changed(context, second_file);
        }
        if (second_result) {
            return second_result;
        }
        report_written();
        written_through(*second);
        step = next();
    }
    return std::nullopt;
}

} // namespace tranchette
