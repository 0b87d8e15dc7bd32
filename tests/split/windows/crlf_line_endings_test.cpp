// Segment files are text files of the platform: on Windows every line ends with CR LF.
#include "split/split_job.h"
#include "tests/reference/canonical_json.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// Splits two small documents, reads the written files back and walks their bytes. Each case gives
// a document, a segment size and the files expected; the test runs the job, compares the list of
// names, then checks line ends and content file by file. The walk depends on read_file leaving CR
// LF as it is, since a translating read would drop the CR and fail the test.
struct CrlfCase {
    const char* name;
    const char* document;
    // Limits the records per file in the first case and the "Media" entries per file in the
    // second.
    std::int64_t segment_size;
    // Each segment file and the canonical form of what it must hold.
    std::vector<std::pair<std::string, std::string>> segments;
};

// With size 2, three records give files of two and one. Three media entries divide the same way,
// with "id" and "tail" repeated in both files. The \n and \r inside "text" are JSON escapes in a
// raw string, not line ends of the input.
const CrlfCase crlf_cases[] = {
    {"record_mode",
     R"({"@odata.context":"https://example.com/odata/$metadata#Items","value":[)"
     R"({"id":1,"text":"line\nbreak\r\nescaped","nested":{"list":[1,2.50,{},[]]}},)"
     R"({"id":2,"empty":{}},{"id":3,"flag":true,"none":null}]})",
     2,
     {{"export_segment_1.json",
       R"({"@odata.context":"https://example.com/odata/$metadata#Items","value":[)"
       R"({"id":1,"text":"line\u000abreak\u000d\u000aescaped","nested":{"list":[1,2.50,{},[]]}},)"
       R"({"id":2,"empty":{}}]})"},
      {"export_segment_2.json",
       R"({"@odata.context":"https://example.com/odata/$metadata#Items","value":[)"
       R"({"id":3,"flag":true,"none":null}]})"}}},
    {"media_mode",
     R"({"@odata.context":"c","value":[{"id":1,"Media":[{"u":"a/b"},{"u":"c"},{"u":"d"}],)"
     R"("tail":[1,[2]]}]})",
     2,
     {{"export_segment_0_0.json",
       R"({"@odata.context":"c","value":[{"id":1,"Media":[{"u":"a/b"},{"u":"c"}],"tail":[1,[2]]}]})"},
      {"export_segment_0_1.json",
       R"({"@odata.context":"c","value":[{"id":1,"Media":[{"u":"d"}],"tail":[1,[2]]}]})"}}},
};

class CrlfLineEndings : public testing::TestWithParam<CrlfCase> {};

TEST_P(CrlfLineEndings, EveryLineOfEverySegmentEndsWithCrLf) {
    const CrlfCase& c = GetParam();
    TempDir scratch;
    const auto input = scratch / "export.json";
    const auto output = scratch / "out";
    std::filesystem::create_directory(output);
    write_file(input, c.document);

    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, output, c.segment_size, reporter, outcome);
    ASSERT_FALSE(outcome.exception_Occured) << reporter.last_status();

    std::vector<std::string> expected_names;
    for (const auto& [name, content] : c.segments) {
        expected_names.push_back(name);
    }
    ASSERT_EQ(list_dir(output), expected_names);
    for (const auto& [name, content] : c.segments) {
        SCOPED_TRACE(name);
        const std::string text = read_file(output / name);
        std::size_t line_breaks = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                // A CR LF pair is checked from both sides but counted once, here at its LF.
                // Testing i > 0 first keeps a leading LF from reading before the text.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
                ++line_breaks;
            } else if (text[i] == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at byte " << i;
            }
        }
        // Pretty-printed: the envelope alone spans several lines.
        EXPECT_GE(line_breaks, 4u);
        EXPECT_EQ(canonical_json(text), std::optional<std::string>(content));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, CrlfLineEndings, testing::ValuesIn(crlf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::tests
