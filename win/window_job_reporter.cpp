#include "win/window_job_reporter.h"

#include "win/wide_text.h"

#include <utility>

namespace tranchette::win {

void WindowJobReporter::update_status(const std::string& text) {
    push({JobItem::Kind::status, widen(text), 0});
}

void WindowJobReporter::post_event(const std::string& key, double payload) {
    push({JobItem::Kind::event, widen(key), payload});
}

bool WindowJobReporter::take(JobItem& item) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) {
        return false;
    }
    item = std::move(items_.front());
    items_.pop_front();
    return true;
}

void WindowJobReporter::push(JobItem item) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    // One message per item: each one takes the oldest item, so the order is the queue's.
    PostMessageW(window_, job_message, 0, 0);
}

} // namespace tranchette::win
