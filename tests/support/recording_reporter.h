// A JobReporter that keeps every call of the job, in order, for assertions.
#pragma once

#include "split/split_job.h"

#include <string>
#include <vector>

namespace tranchette::tests {

/// Records each update_status as "status:{text}" and each post_event as
/// "event:{key}:{payload_text(payload)}" in `calls`, in call order; also keeps the raw payloads.
class RecordingReporter : public JobReporter {
public:
    void update_status(const std::string& text) override;
    void post_event(const std::string& key, double payload) override;

    /// Every call in order, as described above.
    std::vector<std::string> calls;
    /// The payloads of the events, in order, unconverted.
    std::vector<double> payloads;

    /// The status texts alone, in order.
    std::vector<std::string> statuses() const;
    /// The last status text, or "" when there was none.
    std::string last_status() const;
};

/// The shortest text that reads back as `x` (std::to_chars), with ".0" added to whole numbers
/// as Python's repr writes them: 100.0, 33.33333333333333, 0.1.
std::string payload_text(double x);

} // namespace tranchette::tests
