// The window's link to a running job.
#pragma once

#include "split/split_job.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace tranchette::app {

/// A JobReporter that hands every status text and event over to the thread of `receiver` (the
/// window's thread) as queued invocations, so the callbacks run there, one at a time and in the
/// order of the calls, while the job's thread goes on at once. Texts arrive as UTF-8 and are
/// handed on as QString.
///
/// `receiver` must outlive every call (the window joins the job's thread before it is
/// destroyed); invocations still queued when it is destroyed are dropped. The reporter may be
/// called from any one thread at a time.
class WindowJobReporter final : public tranchette::JobReporter {
public:
    using StatusCallback = std::function<void(const QString& text)>;
    using EventCallback = std::function<void(const QString& key, double payload)>;

    WindowJobReporter(QObject* receiver, StatusCallback on_status, EventCallback on_event);

    void update_status(const std::string& text) override;
    void post_event(const std::string& key, double payload) override;

private:
    struct Callbacks {
        StatusCallback on_status;
        EventCallback on_event;
    };

    QObject* receiver_;
    // Shared with every queued invocation, so a delivery never touches a destroyed reporter.
    std::shared_ptr<const Callbacks> callbacks_;
};

} // namespace tranchette::app
