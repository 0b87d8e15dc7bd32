/*
 * Stores a job's reporter calls as tagged text in one list, and picks the status texts back out by
 * their tag. Event payloads are also kept as raw numbers.
 */
#include "tests/support/recording_reporter.h"

#include <charconv>

namespace tranchette::tests {

void RecordingReporter::update_status(const std::string& text) {
    calls.push_back("status:" + text);
}

void RecordingReporter::post_event(const std::string& key, double payload) {
    calls.push_back("event:" + key + ":" + payload_text(payload));
    payloads.push_back(payload);
}

std::vector<std::string> RecordingReporter::statuses() const {
    const std::string prefix = "status:";
    std::vector<std::string> texts;
    for (const auto& call : calls) {
        if (call.compare(0, prefix.size(), prefix) == 0) {
            texts.push_back(call.substr(prefix.size()));
        }
    }
    return texts;
}

std::string RecordingReporter::last_status() const {
    const auto texts = statuses();
    return texts.empty() ? std::string() : texts.back();
}

std::string payload_text(double x) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    std::string text(buffer, result.ptr);
    // 100.0 comes out as "100" and gains ".0"; 33.5 and 1e+30 already hold a '.' or an 'e'.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0"; // "nan" and "inf" contain an 'n' and stay as they are
    }
    return text;
}

} // namespace tranchette::tests
