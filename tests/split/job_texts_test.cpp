// The texts the job and the window exchange are the program's interface: they must read exactly
// so, whatever they look like.
#include "split/split_job.h"

#include <gtest/gtest.h>

#include <string>

namespace tranchette::tests {
namespace {

// Builds a table of the fixed texts and of what the formatting functions return for sample
// numbers, then compares each with its literal. The percentages pin the rounding: 3.125 lies
// exactly between two hundredths and must give 3.12, not 3.13, while 100.0 keeps one decimal.
TEST(JobTexts, ReadExactlyAsUsersAndScriptsSeeThem) {
    const struct {
        // Owns its text, so converted constants and freshly formatted strings alike last until the
        // loop has read them.
        std::string actual;
        std::string expected;
    } cases[] = {
        {std::string(update_progress_event), "-UPDATE_PROGRESS-"},
        {std::string(initial_status_text), "Total Items: 0"},
        {std::string(opening_status_text), "Opening JSON...Please be patient for large files!"},
        {std::string(enumerating_status_text),
         "Enumerating items...Please be patient for large files!"},
        {std::string(segmenting_status_text),
         "Segmenting items in JSON...Please be patient for large files!"},
        {std::string(error_status_prefix), "Error: "},
        {error_status_text("cannot read 'x'"), "Error: cannot read 'x'"},
        {total_items_status_text(12), "Total Items: 12"},
        {record_progress_status_text(32, 3.125), "Total Items: 32 Processed: 3.12%"},
        {record_progress_status_text(12, 100.0), "Total Items: 12 Processed: 100.0%"},
        {media_progress_status_text(66.67, 12), "Processed: 66.67% of 12 Total Items"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every text that differs;
    // the two printed strings identify the row.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

} // namespace
} // namespace tranchette::tests
