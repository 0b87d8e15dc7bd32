// The Windows window's link to a running job.
#pragma once

#include "split/split_job.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

namespace tranchette::win {

/// Message posted to the window whenever the job has left something in the reporter's queue.
inline constexpr UINT job_message = WM_APP + 1;

/// What the job left for the window, in the order the job produced it.
struct JobItem {
    enum class Kind { status, event };
    Kind kind = Kind::status;
    std::wstring text; ///< the status text, or the event's key
    double payload = 0;
};

/// A JobReporter that queues every status text and event (the job's end among them, as
/// "-END KEY-") and posts
/// job_message to `window`, whose thread then takes the items out in order with take(). Safe to
/// call from the job's thread while the window's thread takes items. Items left when the window
/// goes are dropped with the reporter.
class WindowJobReporter final : public JobReporter {
public:
    explicit WindowJobReporter(HWND window) : window_(window) {}

    void update_status(const std::string& text) override;
    void post_event(const std::string& key, double payload) override;
    /// The oldest item not taken yet; false when the queue is empty.
    bool take(JobItem& item);

private:
    void push(JobItem item);

    HWND window_;
    std::mutex mutex_;
    std::deque<JobItem> items_;
};

} // namespace tranchette::win
