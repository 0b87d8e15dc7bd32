// Input and output paths beyond ASCII go through the wide-character file API: no narrow code
// page ever sees them, and messages show them as UTF-8.
#include "split/split_job.h"
#include "tests/reference/canonical_json.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// Runs the split job with accented, Chinese and emoji names for the input directory, input file
// and output directory, once to success and twice to failure. The fixture builds both paths from
// UTF-8 literals, and each test decides whether the input file and the output directory exist
// before it calls split_json. Paths are built from char8_t text because std::filesystem decodes
// that as UTF-8, whereas plain char text on Windows would go through the narrow code page.
std::filesystem::path path_of(std::u8string_view text) {
    return std::u8string(text);
}

struct NonAsciiCase {
    const char* test_name;
    std::u8string_view input_directory;
    std::u8string_view input_name;
    std::u8string_view output_directory;
    // Chooses the document to split, and so must match the form of segment_files: _0_0 and _0_1
    // for media entries, _1 and _2 for records.
    bool media;
    std::vector<std::u8string_view> segment_files;
};

// Copies the UTF-8 bytes unchanged into a char string, since a char8_t string does not convert to
// std::string by itself.
std::string text_of(std::u8string_view text) {
    return {text.begin(), text.end()};
}

// Each document is split with segment size 2 into two files; the first holds the two first
// records, or the two first media entries.
const std::string record_document =
    text_of(u8R"({"@odata.context":"c","value":[{"id":1,"t":"é中文😀"},{"id":2},{"id":3}]})");
const std::string record_first_segment =
    text_of(u8R"({"@odata.context":"c","value":[{"id":1,"t":"é中文😀"},{"id":2}]})");
const std::string media_document =
    text_of(u8R"({"@odata.context":"c","value":[{"id":1,"Media":["é","中文","😀"]}]})");
const std::string media_first_segment =
    text_of(u8R"({"@odata.context":"c","value":[{"id":1,"Media":["é","中文"]}]})");

// Expected names keep the input name up to its last extension: 中文.final.json gives
// 中文.final_segment_1.json.
const NonAsciiCase non_ascii_cases[] = {
    {"accented",
     u8"entrée é",
     u8"données.json",
     u8"sortie é",
     false,
     {u8"données_segment_1.json", u8"données_segment_2.json"}},
    {"chinese",
     u8"输入 中文",
     u8"中文.final.json",
     u8"输出 中文",
     false,
     {u8"中文.final_segment_1.json", u8"中文.final_segment_2.json"}},
    {"emoji",
     u8"in 😀",
     u8"😀 export 🎉.json",
     u8"out 🎉",
     true,
     {u8"😀 export 🎉_segment_0_0.json", u8"😀 export 🎉_segment_0_1.json"}},
    {"mixed",
     u8"é 中文 😀",
     u8"é中文😀.json",
     u8"é 中文 😀 out",
     false,
     {u8"é中文😀_segment_1.json", u8"é中文😀_segment_2.json"}},
};

class NonAsciiPaths : public testing::TestWithParam<NonAsciiCase> {
protected:
    // Makes the input directory but neither the input file nor the output directory. The two
    // failure tests rely on what is absent here, so creating more would break them.
    void SetUp() override {
        const NonAsciiCase& c = GetParam();
        std::filesystem::create_directory(scratch / path_of(c.input_directory));
        input = scratch / path_of(c.input_directory) / path_of(c.input_name);
        output = scratch / path_of(c.output_directory);
    }

    TempDir scratch;
    std::filesystem::path input;
    std::filesystem::path output;
};

TEST_P(NonAsciiPaths, SplitReadsAndWritesThroughWideNames) {
    const NonAsciiCase& c = GetParam();
    std::filesystem::create_directory(output);
    write_file(input, c.media ? media_document : record_document);

    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, output, 2, reporter, outcome);
    ASSERT_FALSE(outcome.exception_Occured) << reporter.last_status();

    std::vector<std::string> expected_names;
    for (const auto name : c.segment_files) {
        expected_names.push_back(text_of(name));
    }
    ASSERT_EQ(list_dir(output), expected_names);
    // Content is compared for the first file, which holds the non-ASCII text of the record
    // document; the second is checked by name.
    EXPECT_EQ(canonical_json(read_file(output / path_of(c.segment_files[0]))),
              std::optional<std::string>(c.media ? media_first_segment : record_first_segment));
}

// The input's directory exists but nothing was written in it, so opening the file is what fails.
TEST_P(NonAsciiPaths, MissingInputIsNamedInUtf8) {
    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, scratch.path(), 2, reporter, outcome);
    EXPECT_TRUE(outcome.exception_Occured);
    const std::string expected_start = "Error: cannot open '" + utf8(input) + "': ";
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the reason after it free.
    EXPECT_EQ(reporter.last_status().rfind(expected_start, 0), 0u) << reporter.last_status();
}

TEST_P(NonAsciiPaths, UnwritableSegmentIsNamedInUtf8) {
    const NonAsciiCase& c = GetParam();
    // The output directory does not exist, so the first segment file cannot be created.
    write_file(input, c.media ? media_document : record_document);

    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, output, 2, reporter, outcome);
    EXPECT_TRUE(outcome.exception_Occured);
    // The path named is that of the first segment file, not of the absent directory.
    const std::string expected_start =
        "Error: cannot write '" + utf8(output / path_of(c.segment_files[0])) + "': ";
    EXPECT_EQ(reporter.last_status().rfind(expected_start, 0), 0u) << reporter.last_status();
}

INSTANTIATE_TEST_SUITE_P(Windows, NonAsciiPaths, testing::ValuesIn(non_ascii_cases),
                         [](const auto& info) { return std::string(info.param.test_name); });

} // namespace
} // namespace tranchette::tests
