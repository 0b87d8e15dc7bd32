// Failure reasons that come from the system end up in the status line next to UTF-8 paths:
// they must be UTF-8 too and fit on the line, in whatever language Windows speaks. CTest runs
// these tests once more under Wine with French and Chinese locales, whose messages are not
// ASCII in the system's narrow code page.
#include "split/split_job.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tranchette::tests {
namespace {

bool is_utf8(const std::string& text) {
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

struct FailureCase {
    const char* name;
    const char* input;  // under the scratch directory
    const char* output; // under the scratch directory
    bool input_exists;
    const char* in_the_way; // a directory made under the scratch directory first, or nullptr
    const char* failure;    // "open" or "write"
    const char* named;      // the path the message names, under the scratch directory
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

const FailureCase failure_cases[] = {
    {"missing_input", "missing.json", ".", false, nullptr, "open", "missing.json"},
    {"missing_input_directory", "none\\missing.json", ".", false, nullptr, "open",
     "none\\missing.json"},
    {"missing_output_directory", "export.json", "none", true, nullptr, "write",
     "none\\export_segment_1.json"},
    {"segment_name_taken_by_a_directory", "export.json", "out", true, "out\\export_segment_1.json",
     "write", "out\\export_segment_1.json"},
};

class SystemMessages : public testing::TestWithParam<FailureCase> {};

TEST_P(SystemMessages, ReasonIsUtf8OnTheStatusLine) {
    const FailureCase& c = GetParam();
    TempDir scratch;
    const auto input = scratch / c.input;
    if (c.input_exists) {
        write_file(input, R"({"@odata.context":"c","value":[{"id":1},{"id":2}]})");
    }
    if (c.in_the_way != nullptr) {
        std::filesystem::create_directories(scratch / c.in_the_way);
    }

    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, scratch / c.output, 1, reporter, outcome);

    const std::string status = reporter.last_status();
    EXPECT_TRUE(outcome.exception_Occured);
    const std::string start =
        "Error: cannot " + std::string(c.failure) + " '" + utf8(scratch / c.named) + "': ";
    ASSERT_EQ(status.rfind(start, 0), 0u) << status;
    EXPECT_GT(status.size(), start.size()) << "no reason given";
    EXPECT_TRUE(is_utf8(status)) << "not UTF-8: " << status;
    EXPECT_EQ(status.find_first_of("\r\n"), std::string::npos) << "a line break in: " << status;
}

INSTANTIATE_TEST_SUITE_P(Windows, SystemMessages, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::tests
