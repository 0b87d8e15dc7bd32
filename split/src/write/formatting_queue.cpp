#include "write/formatting_queue.h"

#include "write/json_lines_writer.h"
#include "write/segment_writer.h"

#include <atomic>
#include <new>
#include <system_error>
#include <utility>

namespace tranchette {

namespace {

// Below this size a file is written faster than another thread can be handed the work.
constexpr std::size_t parallel_threshold = std::size_t{1} << 20;

std::atomic<void (*)(std::size_t)> helper_started_hook{nullptr};

bool is_large(const SegmentPlan& plan) {
    return plan.data.run.end - plan.data.run.begin >= parallel_threshold;
}

// The buffer compresses through `compressor` while it lasts, and no longer after.
struct CompressingThrough {
    CompressingThrough(WriteBuffer& buffer, SegmentCompressor* compressor) : buffer(buffer) {
        buffer.compress_through(compressor);
    }
    ~CompressingThrough() { buffer.compress_through(nullptr); }
    CompressingThrough(const CompressingThrough&) = delete;
    CompressingThrough& operator=(const CompressingThrough&) = delete;
    WriteBuffer& buffer;
};

// Formats `plan` into a new temporary file of `folder` with `buffer`, compressed through
// `compressor` when there is one. Throws only what allocation throws; the file, if made, is
// then removed.
FormattedFile format(NumberedPlan& plan, WriteBuffer& buffer, SegmentCompressor* compressor,
                     const OutputFolder* folder) {
    auto file = std::make_unique<OutputFile>(folder);
    const CompressingThrough compressing(buffer, compressor);
    JobResult failure =
        plan.plan.json_lines
            ? write_json_lines_temporary(plan.plan.path, plan.plan.data, buffer, *file)
            : write_segment_temporary(plan.plan.path, plan.plan.data, buffer, *file);
    return FormattedFile{std::move(plan.plan), std::move(file), std::move(failure)};
}

bool compresses(const WritingContext& context) {
    return context.compression.kind != SegmentCompression::none;
}

} // namespace

void set_helper_started_hook(void (*hook)(std::size_t helpers)) {
    helper_started_hook.store(hook);
}

FormattingQueue::~FormattingQueue() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    // No helper starts another once quit_ is set, so the list no longer changes.
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

std::optional<FormattedFile> FormattingQueue::take_formatted() {
    std::lock_guard lock(mutex_);
    if (formatted_.empty() || !formatted_.front()) {
        return std::nullopt;
    }
    FormattedFile file = std::move(*formatted_.front());
    formatted_.pop_front();
    ++committed_;
    changed_.notify_all(); // a helper may take a plan again
    return file;
}

std::optional<PlansEnd> FormattingQueue::end_reached() {
    std::lock_guard lock(mutex_);
    if (end_ && end_->at == committed_) {
        return std::move(end_);
    }
    return std::nullopt;
}

void FormattingQueue::format_next(WriteBuffer& buffer) {
    // Made before a plan is taken: a compressor that cannot be made leaves no plan half done.
    if (compresses(context_) && !own_compressor_) {
        own_compressor_.emplace(context_.compression);
    }
    std::unique_lock lock(mutex_);
    rethrow_helper_exception();
    if (helpers_.size() >= threads_) {
        // Compressing, with every helper started: the helpers format, and this thread commits
        // each file as soon as it is done. Were it to compress a file of its own meanwhile, the
        // files done after it would wait to be committed, and the helpers, held to
        // max_in_flight_, with them (measured: a quarter of the job's time on eight threads).
        changed_.wait(lock, [this] {
            return (!formatted_.empty() && formatted_.front()) ||
                   (end_ && end_->at == committed_) || helper_exception_;
        });
        rethrow_helper_exception();
        return;
    }
    std::optional<NumberedPlan> plan = take_plan(lock);
    if (!plan) {
        // Nothing to take, and the next file in order is a helper's (the files this thread
        // formats are taken before it asks again): wait for it.
        changed_.wait(lock, [this] {
            return (!formatted_.empty() && formatted_.front()) || can_take() ||
                   (end_ && end_->at == committed_) || helper_exception_;
        });
        rethrow_helper_exception();
        return;
    }
    if (is_large(plan->plan)) {
        start_helper();
    }
    lock.unlock();
    FormattedFile formatted =
        format(*plan, buffer, own_compressor_ ? &*own_compressor_ : nullptr, context_.folder);
    lock.lock();
    post(plan->number, std::move(formatted));
}

std::optional<NumberedPlan> FormattingQueue::take_plan(std::unique_lock<std::mutex>&) {
    if (!can_take()) {
        return std::nullopt;
    }
    if (stop_was_requested(context_)) {
        end_ = PlansEnd{next_plan_, JobError{stopped_message}, std::nullopt};
        return std::nullopt;
    }
    std::optional<SegmentStep> step = next_();
    if (!step) {
        end_ = PlansEnd{next_plan_, std::nullopt, std::nullopt};
        return std::nullopt;
    }
    if (const auto* problem = std::get_if<StepProblem>(&*step)) {
        end_ = PlansEnd{next_plan_, std::nullopt, *problem};
        return std::nullopt;
    }
    formatted_.emplace_back();
    return NumberedPlan{next_plan_++, std::get<SegmentPlan>(std::move(*step))};
}

void FormattingQueue::post(std::size_t number, FormattedFile file) {
    failed_ = failed_ || file.failure.has_value();
    formatted_[number - committed_] = std::move(file);
    changed_.notify_all();
}

void FormattingQueue::rethrow_helper_exception() {
    if (helper_exception_) {
        std::rethrow_exception(std::exchange(helper_exception_, nullptr));
    }
}

void FormattingQueue::start_helper() {
    // Compressing, the threads asked for all compress, and the job's thread commits (see
    // format_next); otherwise it formats too.
    const std::size_t most_helpers = compresses(context_) ? threads_ : threads_ - 1;
    if (no_more_helpers_ || threads_ < 2 || helpers_.size() >= most_helpers) {
        return;
    }
    try {
        WriteBuffer& buffer = helper_buffers_.emplace_back(write_buffer_size);
        SegmentCompressor* compressor =
            compresses(context_) ? &helper_compressors_.emplace_back(context_.compression)
                                 : nullptr;
        helpers_.emplace_back([this, &buffer, compressor] { help(buffer, compressor); });
        if (auto* hook = helper_started_hook.load()) {
            hook(helpers_.size());
        }
    } catch (const std::bad_alloc&) {
        no_more_helpers_ = true; // no memory for its buffer: the threads running do the work
    } catch (const std::system_error&) {
        no_more_helpers_ = true; // no thread to be had
    }
}

void FormattingQueue::help(WriteBuffer& buffer, SegmentCompressor* compressor) {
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
        if (is_large(plan->plan)) {
            start_helper();
        }
        lock.unlock();
        std::optional<FormattedFile> formatted;
        try {
            formatted = format(*plan, buffer, compressor, context_.folder);
        } catch (const std::exception& exception) {
            JobError failure = write_failure(plan->plan.path, exception.what());
            formatted = FormattedFile{std::move(plan->plan), nullptr, std::move(failure)};
        }
        lock.lock();
        post(plan->number, std::move(*formatted));
    }
}

} // namespace tranchette
