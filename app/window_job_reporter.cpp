/*
 * Turns each call from the job into a closure that owns its text and a share of the callbacks, and
 * posts it to the receiver's event loop.
 */
#include "app/window_job_reporter.h"

#include <QMetaObject>
#include <QObject>

namespace tranchette::app {

// Both callbacks must be set: they are called unchecked, and an empty std::function throws
// std::bad_function_call.
WindowJobReporter::WindowJobReporter(QObject* receiver, StatusCallback on_status,
                                     EventCallback on_event)
    : receiver_(receiver), callbacks_(std::make_shared<const Callbacks>(
                               Callbacks{std::move(on_status), std::move(on_event)})) {}

void WindowJobReporter::update_status(const std::string& text) {
    // Queued invocations for one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(
        receiver_,
        [callbacks = callbacks_, status = QString::fromStdString(text)] {
            callbacks->on_status(status);
        },
        Qt::QueuedConnection);
}

// Posts to the same receiver as update_status, so events and status texts keep their order
// relative to each other.
void WindowJobReporter::post_event(const std::string& key, double payload) {
    // The key is converted before posting, as the caller's string may be gone by delivery.
    QMetaObject::invokeMethod(
        receiver_,
        [callbacks = callbacks_, event_key = QString::fromStdString(key), payload] {
            callbacks->on_event(event_key, payload);
        },
        Qt::QueuedConnection);
}

} // namespace tranchette::app
