/*
 * Holds the process-wide stop flag and a pointer to the runner to be stopped, both lock-free
 * atomics, so a signal handler can set the one and reach the job through the other.
 */
#include "cli/stop_signal.h"

#include "cli/stop_flag.h"

namespace tranchette::cli {

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

namespace {

std::atomic<front::JobRunner*> runner_to_stop{nullptr};
static_assert(std::atomic<front::JobRunner*>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

} // namespace

const std::atomic<bool>& stop_requested() {
    return stop_flag;
}

void stop_job_on_signal(front::JobRunner* runner) {
    runner_to_stop.store(runner);
}

void note_stop_request() {
    // Set before the runner is asked, so a job ending on this request finds stop_requested()
    // already true.
    stop_flag.store(true);
    if (front::JobRunner* runner = runner_to_stop.load()) {
        runner->request_stop();
    }
}

} // namespace tranchette::cli
