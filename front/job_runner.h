// The background job of a front end: one split_json at a time on a thread of its own, a way to
// ask it to stop, and its end handed to the front end's own thread.
#pragma once

#include "front/split_request.h"
#include "split/split_job.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tranchette::front {

/// How a job ended, read on the front end's thread once the job's thread has said so.
struct JobEnd {
    SplitOutcome outcome;
    /// Seconds from start() to finish(), on a monotonic clock (a change of the system time during
    /// the job cannot make it negative).
    double seconds = 0;
    /// After a job that succeeded: the older segment files of its input that its output folder
    /// still holds (SplitOptions::older_segment_files), for the front end to offer to remove with
    /// remove_older_segment_files. No files otherwise.
    OlderSegmentFiles older_files;
};

/// Runs one job at a time. Every member but the end notice is called on the front end's thread.
///
/// The job reaches the front end only through the JobReporter it is started with and through
/// `notify_end`, which the job's thread calls once split_json has returned, after every status
/// text and event of the job. The front end hands both over to its own thread through one
/// ordered queue (a queued call in Qt, PostMessageW on Windows), so the end arrives after every
/// text and event, and then calls finish(). The SplitOutcome is written only by the job's thread
/// before the notice and read only through finish() after it.
class JobRunner {
public:
    using EndNotice = std::function<void()>;

    JobRunner() = default;
    /// Asks a running job to stop and waits for its thread (see stop_and_wait).
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    /// Starts split_json for `request` on a new thread, reporting through `reporter`, which must
    /// outlive the job; the older files it finds come with its end (JobEnd::older_files), in
    /// place of any `older_segment_files` the request's options carry. Does nothing and returns
    /// nothing while a job runs. Returns the failure "cannot start the job: ..." (shown after
    /// error_status_prefix) when the system refuses a thread; no job runs then.
    std::optional<std::string> start(const SplitRequest& request, JobReporter& reporter,
                                     EndNotice notify_end);

    /// True from a successful start() until finish().
    bool running() const { return running_; }

    /// Asks the job to stop: it ends through its failure path ("stopped before all segment files
    /// were written") while the input is being checked, or after the segment file it is writing,
    /// so no incomplete or temporary file is left. Does nothing when no job runs.
    void request_stop() { stop_requested_.store(true); }

    /// Waits until the job's thread has sent its end notice or `interval` has passed; true once
    /// it has ended (also when no job runs). For a front end without an event loop.
    bool wait_for(std::chrono::milliseconds interval);

    /// Called after the end notice has arrived: waits for the job's thread (which has nothing
    /// left to do) and returns the outcome and the elapsed seconds. running() is false after.
    JobEnd finish();

    /// request_stop(), then waits for the job's thread to end. The end notice may still be on its
    /// way; a front end that goes away drops it. running() is false after.
    void stop_and_wait();

private:
    std::thread thread_;
    bool running_ = false;
    std::atomic<bool> stop_requested_{false};
    std::chrono::steady_clock::time_point start_time_{};
    SplitOutcome outcome_;
    OlderSegmentFiles older_files_; // written by the job's thread before the end notice

    std::mutex mutex_;
    std::condition_variable ended_;
    bool ended_flag_ = false;
};

} // namespace tranchette::front
