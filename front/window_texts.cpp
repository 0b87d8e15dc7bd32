/*
 * Builds the sentences a window shows once a job has ended, and carries out the removal of older
 * segment files. The question, the status line and the error pop-up take their count phrase from
 * one helper, so singular and plural agree. A removal runs once and both of its texts come from
 * that one result, so their numbers match. Job percentages are also turned into progress bar steps
 * here.
 */
#include "front/window_texts.h"

#include "front/utf8_paths.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace tranchette::front {

std::string success_message(std::int64_t total_segments, double seconds) {
    return "Successfully split JSON into " + std::to_string(total_segments) + " segments in " +
           format_two_decimals(seconds) + "seconds";
}

namespace {

// The failures a pop-up names one by one; a folder the user may not write to fails them all.
constexpr std::size_t failures_named = 10;

} // namespace

std::string older_files_count(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " older segment file" : " older segment files");
}

std::string older_files_span(const OlderSegmentFiles& older) {
    const std::vector<OlderSegmentFile>& files = older.files;
    if (files.empty()) {
        return {};
    }
    const std::string first = shown_path(files.front().name);
    if (files.size() == 1) {
        return first;
    }
    // Only the two ends of the list are read, in the order it has, so the span is right only for
    // files already sorted by name.
    return first + (files.size() == 2 ? " and " : " to ") + shown_path(files.back().name);
}

std::string older_files_question(const OlderSegmentFiles& older) {
    const auto count = static_cast<std::int64_t>(older.files.size());
    const std::string them = count == 1 ? "it" : "them";
    return "The output folder still holds " + older_files_count(count) + " " +
           std::string(older_files_whose) + ": " + older_files_span(older) + ". Remove " + them +
           ", or keep " + them + " beside the new files?";
}

std::string removal_status(const OlderFilesRemoval& removal) {
    std::string text = "Removed " + older_files_count(removal.removed);
    if (!removal.failures.empty()) {
        text += "; " + std::to_string(removal.failures.size()) + " could not be removed";
    }
    return text;
}

std::string removal_failures_message(const OlderFilesRemoval& removal) {
    const std::vector<RemovalFailure>& failures = removal.failures;
    std::string text =
        "Could not remove " + older_files_count(static_cast<std::int64_t>(failures.size())) + ":";
    for (std::size_t i = 0; i < failures.size() && i < failures_named; ++i) {
        text.append("\n").append(shown_path(failures[i].name)).append(": ");
        text.append(failures[i].reason);
    }
    // The test also keeps the unsigned subtraction from wrapping: 12 failures give ten lines and
    // "and 2 more", exactly 10 give no extra line.
    if (failures.size() > failures_named) {
        text.append("\nand ").append(std::to_string(failures.size() - failures_named));
        text.append(" more");
    }
    return text;
}

RemovalShown remove_older_files(const OlderSegmentFiles& older) {
    const OlderFilesRemoval removal = remove_older_segment_files(older);
    RemovalShown shown{removal_status(removal), std::nullopt};
    if (!removal.failures.empty()) {
        shown.error = removal_failures_message(removal);
    }
    return shown;
}

int progress_bar_value(double percent) {
    // Negated because NaN fails every comparison: "percent <= 0" would let it through to the cast,
    // and converting NaN to int is undefined.
    if (!(percent > 0)) {
        return 0;
    }
    // Testing the upper end first keeps huge or infinite values away from the cast; 99.9 gives 99.
    return percent >= 100 ? 100 : static_cast<int>(std::floor(percent));
}

} // namespace tranchette::front
