/*
 * Runs split_json on its own thread and brings the result back to the caller's. The job's thread
 * fills outcome_ and older_files_ without the mutex, which guards ended_flag_ alone, so finish()
 * reads them after its join.
 */
#include "front/job_runner.h"

#include <system_error>
#include <utility>

namespace tranchette::front {

JobRunner::~JobRunner() {
    // Destroying a std::thread that is still joinable would terminate the program.
    stop_and_wait();
}

std::optional<std::string> JobRunner::start(const SplitRequest& request, JobReporter& reporter,
                                            EndNotice notify_end) {
    if (running_) {
        return std::nullopt;
    }
    // A thread whose job was stopped and waited for may still be joinable.
    if (thread_.joinable()) {
        thread_.join();
    }
    stop_requested_.store(false);
    {
        std::lock_guard lock(mutex_);
        ended_flag_ = false;
    }
    older_files_ = {};
    start_time_ = std::chrono::steady_clock::now();
    try {
        thread_ = std::thread(
            [this, request = request, &reporter, notify_end = std::move(notify_end)]() mutable {
                // Changes the lambda's own copy of the request, hence mutable; the caller's stays
                // as it was.
                request.options.older_segment_files = [this](OlderSegmentFiles older) {
                    older_files_ = std::move(older);
                };
                split_json(request.input_file, request.output_dir, request.segment_size,
                           request.options, reporter, outcome_, &stop_requested_);
                {
                    // Changed under the mutex, so a wait_for() between its test and its sleep
                    // cannot miss the notification.
                    std::lock_guard lock(mutex_);
                    ended_flag_ = true;
                }
                ended_.notify_all();
                // Sent after every status text and event of the job, and after the outcome is
                // complete.
                if (notify_end) {
                    notify_end();
                }
            });
    } catch (const std::system_error& failure) {
        return "cannot start the job: " + std::string(failure.what());
    }
    // Reached once the thread exists, so a refused thread leaves running() false.
    running_ = true;
    return std::nullopt;
}

bool JobRunner::wait_for(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    // With no job, !running_ ends the wait at once.
    return ended_.wait_for(lock, interval, [this] { return ended_flag_ || !running_; });
}

JobEnd JobRunner::finish() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time_).count();
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
    // The older files are moved out, the outcome copied.
    return JobEnd{outcome_, seconds, std::move(older_files_)};
}

void JobRunner::stop_and_wait() {
    request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
}

} // namespace tranchette::front
