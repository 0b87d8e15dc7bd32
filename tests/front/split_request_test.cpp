// The checks of "Split JSON", in their order, with their texts; and the texts every window shows.
#include "front/split_request.h"
#include "front/window_texts.h"
#include "tests/support/test_files.h"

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
    // The error is looked for first, so a refused request gives its text alone and can never be
    // mistaken for an "ok" answer.
    if (const auto* error = std::get_if<RequestError>(&checked)) {
        return std::string(error->text);
    }
    // The size is printed as parsed, not as typed, so " 250 " answers "ok 250".
    return "ok " + std::to_string(std::get<SplitRequest>(checked).segment_size);
}

// What a row puts in a path field. It is symbolic because the scratch folder's path is known only
// once the test runs; `missing` is a path nobody creates, and `empty` is a path without any text.
enum class Place { file, folder, missing, empty };

struct RequestCase {
    const char* name;
    Place input;
    Place output;
    std::string size;
    std::string expected;
};

class SplitRequestChecks : public ::testing::TestWithParam<RequestCase> {};

// Builds a fresh scratch folder for each row, turns its two places into real paths and compares
// the single answer, so a row with several bad fields shows which check comes first.
TEST_P(SplitRequestChecks, FirstFailingCheckWins) {
    const RequestCase& c = GetParam();
    TempDir dir;
    // The file must exist before the check runs. The row "valid" passes with this bare object, so
    // the check does not require anything to split in it.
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

// Rows use the windows' own constants, so these tests pin which error is chosen and not how it is
// worded.
const std::string size_error(segment_size_error_text);
const std::string input_error(input_file_error_text);
const std::string output_error(output_dir_error_text);

// The order is size, input, output: "abc" with two missing paths gives the size error, and "10"
// with the same paths gives the input error. Existing is not enough, as a folder fails as input
// and a file fails as output. "-5" passes because only the integer form is checked here, not the
// range.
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

// Seconds are rounded to two decimals and trailing zeros dropped, but one decimal stays: 2.0 / 3
// gives 0.67, 1.5 stays 1.5 and 0.004 gives 0.0. The word "segments" does not change for a count
// of 1.
TEST(WindowTexts, SuccessMessageRunsTheTimeIntoSeconds) {
    EXPECT_EQ(success_message(3, 1.5), "Successfully split JSON into 3 segments in 1.5seconds");
    EXPECT_EQ(success_message(1, 0.004), "Successfully split JSON into 1 segments in 0.0seconds");
    EXPECT_EQ(success_message(12, 2.0 / 3),
              "Successfully split JSON into 12 segments in 0.67seconds");
    EXPECT_EQ(success_title, "Success");
    EXPECT_EQ(initial_status, "Total Items: 0");
}

/// Older files named from `first` to `last` in record mode's set of "export".
OlderSegmentFiles older_records(int first, int last) {
    OlderSegmentFiles older{"out", "export", false, false, {}, {}};
    // Both ends are included, so 6 to 232 gives 232 - 6 + 1 = 227 files, the count the question
    // must state. The files are added in rising order, which puts the first and last names at the
    // ends of the list.
    for (int k = first; k <= last; ++k) {
        older.files.push_back(
            {"export_segment_" + std::to_string(k) + ".json", k, std::nullopt, first - 1});
    }
    return older;
}

// The wording follows the count: 227 files are named as first "to" last, two are joined by "and",
// and one stands alone with "it" in place of "them".
TEST(WindowTexts, OlderFilesQuestionNamesTheFirstAndLast) {
    EXPECT_EQ(older_files_title, "Older Segment Files");
    EXPECT_EQ(remove_button_text, "Remove");
    EXPECT_EQ(keep_button_text, "Keep");
    EXPECT_EQ(older_files_question(older_records(6, 232)),
              "The output folder still holds 227 older segment files named like this job's that "
              "it did not write, whatever input made them: export_segment_6.json to "
              "export_segment_232.json. Remove them, or keep them beside the new files?");
    EXPECT_EQ(older_files_question(older_records(3, 4)),
              "The output folder still holds 2 older segment files named like this job's that it "
              "did not write, whatever input made them: export_segment_3.json and "
              "export_segment_4.json. Remove them, or keep them beside the new files?");
    EXPECT_EQ(
        older_files_question(older_records(6, 6)),
        "The output folder still holds 1 older segment file named like this job's that it did "
        "not write, whatever input made them: export_segment_6.json. Remove it, or keep it "
        "beside the new files?");
    // Names beyond ASCII come as UTF-8, as every text of the core.
    OlderSegmentFiles media{"out", "relev\u00e9", true, false, {}, {}};
    // The name goes through path_from_utf8 because a path built from a narrow string is read in
    // the system's code page on Windows, which would garble the accented letter.
    media.files.push_back({tests::path_from_utf8("relev\u00e9_segment_0_2.json"), 0, 2, 2});
    media.files.push_back({tests::path_from_utf8("relev\u00e9_segment_4_0.json"), 4, 0, 0});
    EXPECT_EQ(older_files_span(media),
              "relev\u00e9_segment_0_2.json and relev\u00e9_segment_4_0.json");
    // With no files there is no first or last name to take, so the span must come back empty.
    EXPECT_EQ(older_files_span(OlderSegmentFiles{}), "");
    // A control character in a name is shown escaped, in the pop-ups as on the command line.
    OlderSegmentFiles odd{"out", "a\nb", false, false, {}, {}};
    // The name is only text here and no such file is created, so the case also works where a file
    // system refuses a newline in names.
    odd.files.push_back({"a\nb_segment_2.json", 2, std::nullopt, 1});
    EXPECT_EQ(older_files_span(odd), "a\\nb_segment_2.json");
    RemovalFailure failure{"a\nb_segment_2.json", "refused"};
    // The real newline after the colon separates the entries, while the one inside the name is
    // escaped, so a failure still takes one line.
    EXPECT_EQ(removal_failures_message({0, {failure}}),
              "Could not remove 1 older segment file:\na\\nb_segment_2.json: refused");
    // Zero takes the plural; only 1 is singular.
    EXPECT_EQ(older_files_count(0), "0 older segment files");
}

TEST(WindowTexts, RemovalSaysHowManyWentAndNamesTheRest) {
    OlderFilesRemoval removal;
    removal.removed = 227;
    EXPECT_EQ(removal_status(removal), "Removed 227 older segment files");
    removal.removed = 1;
    EXPECT_EQ(removal_status(removal), "Removed 1 older segment file");

    removal.removed = 225;
    removal.failures = {{"export_segment_7.json", "Permission denied"},
                        {"export_segment_8.json", "no longer a regular file"}};
    // The part after the semicolon appears only once there are failures; the two statuses above,
    // without any, end after the count.
    EXPECT_EQ(removal_status(removal), "Removed 225 older segment files; 2 could not be removed");
    EXPECT_EQ(removal_failures_message(removal), "Could not remove 2 older segment files:\n"
                                                 "export_segment_7.json: Permission denied\n"
                                                 "export_segment_8.json: no longer a regular file");
    // A folder that refuses them all: the first ten by name, and how many more.
    removal.removed = 0;
    // Without this the two earlier failures would stay at the front of the list and make the count
    // 14.
    removal.failures.clear();
    std::string expected = "Could not remove 12 older segment files:";
    for (int k = 1; k <= 12; ++k) {
        const std::string name = "export_segment_" + std::to_string(k) + ".json";
        removal.failures.push_back({name, "Access is denied"});
        // All 12 failures are recorded but only the first ten are expected by name, which leaves
        // 12 - 10 = 2 for the closing line.
        if (k <= 10) {
            expected += "\n" + name + ": Access is denied";
        }
    }
    expected += "\nand 2 more";
    EXPECT_EQ(removal_failures_message(removal), expected);
    // The status counts all 12 failures, not just the ten that the message names.
    EXPECT_EQ(removal_status(removal), "Removed 0 older segment files; 12 could not be removed");
}

TEST(WindowTexts, TheWindowsOwnEventReadsAsScriptsSeeIt) {
    EXPECT_EQ(end_event, "-END KEY-");
}

TEST(WindowTexts, ProgressBarShowsWholePercentsCutOff) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values are cut, not rounded, so 99.99 shows 99 and the bar is full only from 100 on. Values
    // outside 0 to 100 are held at the ends. NaN needs its own row because it compares false with
    // both bounds, and converting it to int is undefined; it must give 0.
    const std::pair<double, int> cases[] = {{-5, 0},     {0, 0},      {0.5, 0},
                                            {33.33, 33}, {66.67, 66}, {99.99, 99},
                                            {100, 100},  {250, 100},  {nan, 0}};
    for (const auto& [percent, expected] : cases) {
        // The percent is printed on a mismatch because the loop carries on and the line alone
        // would not tell which pair failed.
        EXPECT_EQ(progress_bar_value(percent), expected) << percent;
    }
}

} // namespace
} // namespace tranchette::front
