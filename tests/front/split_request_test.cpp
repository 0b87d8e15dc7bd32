// The checks of "Split JSON", in their order, with their texts; and the texts every window shows.
#include "split_request.h"
#include "test_files.h"
#include "window_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace tranchette::front {
namespace {

using tests::TempDir;

/// What check_split_request answers: the error text, or "ok {size}".
std::string answer(const std::filesystem::path& input, const std::filesystem::path& output,
                   std::string_view size) {
    const auto checked = check_split_request(input, output, size);
    if (const auto* error = std::get_if<RequestError>(&checked)) {
        return std::string(error->text);
    }
    return "ok " + std::to_string(std::get<SplitRequest>(checked).segment_size);
}

enum class Place { file, folder, missing, empty };

struct RequestCase {
    const char* name;
    Place input;
    Place output;
    std::string size;
    std::string expected;
};

class SplitRequestChecks : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SplitRequestChecks, FirstFailingCheckWins) {
    const RequestCase& c = GetParam();
    TempDir dir;
    tests::write_file(dir / "export.json", "{}");
    const auto place = [&](Place p) -> std::filesystem::path {
        switch (p) {
        case Place::file:
            return dir / "export.json";
        case Place::folder:
            return dir.path();
        case Place::missing:
            return dir / "nowhere";
        case Place::empty:
            break;
        }
        return {};
    };
    EXPECT_EQ(answer(place(c.input), place(c.output), c.size), c.expected);
}

const std::string size_error(segment_size_error_text);
const std::string input_error(input_file_error_text);
const std::string output_error(output_dir_error_text);

INSTANTIATE_TEST_SUITE_P(
    Table, SplitRequestChecks,
    ::testing::Values(
        RequestCase{"valid", Place::file, Place::folder, "5000000", "ok 5000000"},
        RequestCase{"spaces_around_the_size", Place::file, Place::folder, " 250 ", "ok 250"},
        RequestCase{"minus_five_passes", Place::file, Place::folder, "-5", "ok -5"},
        RequestCase{"empty_input", Place::empty, Place::folder, "5000000", input_error},
        RequestCase{"letters_before_invalid_paths", Place::missing, Place::missing, "abc",
                    size_error},
        RequestCase{"decimal_before_invalid_paths", Place::empty, Place::empty, "2.5", size_error},
        RequestCase{"folder_as_input", Place::folder, Place::folder, "10", input_error},
        RequestCase{"missing_input", Place::missing, Place::folder, "10", input_error},
        RequestCase{"input_before_output", Place::missing, Place::missing, "10", input_error},
        RequestCase{"file_as_output", Place::file, Place::file, "10", output_error},
        RequestCase{"missing_output", Place::file, Place::missing, "10", output_error},
        RequestCase{"empty_output", Place::file, Place::empty, "10", output_error}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(WindowTexts, SuccessMessageRunsTheTimeIntoSeconds) {
    EXPECT_EQ(success_message(3, 1.5), "Successfully split JSON into 3 segments in 1.5seconds");
    EXPECT_EQ(success_message(1, 0.004), "Successfully split JSON into 1 segments in 0.0seconds");
    EXPECT_EQ(success_message(12, 2.0 / 3),
              "Successfully split JSON into 12 segments in 0.67seconds");
    EXPECT_EQ(success_title, "Success");
    EXPECT_EQ(initial_status, "Total Items: 0");
}

TEST(WindowTexts, TheWindowsOwnEventReadsAsScriptsSeeIt) {
    EXPECT_EQ(end_event, "-END KEY-");
}

TEST(WindowTexts, ProgressBarShowsWholePercentsCutOff) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, int> cases[] = {{-5, 0},     {0, 0},      {0.5, 0},
                                            {33.33, 33}, {66.67, 66}, {99.99, 99},
                                            {100, 100},  {250, 100},  {nan, 0}};
    for (const auto& [percent, expected] : cases) {
        EXPECT_EQ(progress_bar_value(percent), expected) << percent;
    }
}

} // namespace
} // namespace tranchette::front
