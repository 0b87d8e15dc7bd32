// The public JSONTestSuite corpus: what the job must refuse, what it must copy unchanged, and
// what it may do either way without crashing.
#include "tests/reference/canonical_json.h"
#include "tests/support/job_run.h"
#include "tests/support/json_test_suite.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

using Texts = std::vector<std::string>;

bool starts_with_error(const std::string& text) {
    return text.starts_with("Error: ");
}

// Runs a job on the corpus file as the whole input, into a fresh output directory.
struct WholeDocumentRun {
    TempDir dir;
    JobRun run;
    explicit WholeDocumentRun(const std::filesystem::path& file) {
        std::filesystem::create_directory(dir / "out");
        run = run_split(file, dir / "out", 1);
    }
};

// Runs a job on {"@odata.context":"c","value":[{"v":<content>},{"v":0}]} and gives the
// canonical "v" of the first record written, or nullopt when the job failed.
struct EmbeddedRun {
    TempDir dir;
    JobRun run;
    explicit EmbeddedRun(const std::string& content) {
        write_file(dir / "data.json",
                   R"({"@odata.context":"c","value":[{"v":)" + content + R"(},{"v":0}]})");
        std::filesystem::create_directory(dir / "out");
        run = run_split(dir / "data.json", dir / "out", 5);
    }
};

TEST(JsonTestSuite, EveryRejectedDocumentEndsInAnErrorLineWithNoFile) {
    const auto files = json_test_suite_files("n_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(utf8(file.filename()));
        const WholeDocumentRun job(file);
        EXPECT_TRUE(job.run.outcome.exception_Occured);
        EXPECT_TRUE(starts_with_error(job.run.reporter.last_status()))
            << job.run.reporter.last_status();
        EXPECT_EQ(list_dir(job.dir / "out"), Texts{});

        // Embedded in a record, the same text spoils the whole document.
        const EmbeddedRun embedded(read_file(file));
        EXPECT_TRUE(embedded.run.outcome.exception_Occured);
        EXPECT_TRUE(starts_with_error(embedded.run.reporter.last_status()))
            << embedded.run.reporter.last_status();
        EXPECT_EQ(list_dir(embedded.dir / "out"), Texts{});
    }
}

TEST(JsonTestSuite, EveryAcceptedValueIsWrittenBackUnchanged) {
    const auto files = json_test_suite_files("y_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(utf8(file.filename()));
        const std::string content = read_file(file);
        const EmbeddedRun embedded(content);
        ASSERT_FALSE(embedded.run.outcome.exception_Occured) << embedded.run.reporter.last_status();
        ASSERT_EQ(list_dir(embedded.dir / "out"), Texts{"data_segment_1.json"});
        const auto written = parse_json(read_file(embedded.dir / "out" / "data_segment_1.json"));
        ASSERT_TRUE(written) << "the segment file is not valid JSON";
        const JsonValue* value = written->find("value");
        ASSERT_TRUE(value && value->elements.size() == 2);
        ASSERT_TRUE(value->elements[0].find("v"));
        EXPECT_EQ(canonical(*value->elements[0].find("v")), canonical_json(content));
        EXPECT_EQ(canonical(value->elements[1]), R"({"v":0})");

        // As the whole input the text is valid JSON: whatever stops the job, it is not the
        // syntax or the encoding.
        const WholeDocumentRun job(file);
        const std::string last = job.run.reporter.last_status();
        EXPECT_FALSE(last.starts_with("Error: invalid JSON")) << last;
        EXPECT_FALSE(last.starts_with("Error: invalid UTF-8")) << last;
    }
}

TEST(JsonTestSuite, UndecidedInputsNeverCrashAndWhatIsWrittenReadsBack) {
    const auto files = json_test_suite_files("i_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(utf8(file.filename()));
        const std::string content = read_file(file);
        const WholeDocumentRun job(file);
        EXPECT_EQ(job.run.outcome.exception_Occured,
                  starts_with_error(job.run.reporter.last_status()));

        const EmbeddedRun embedded(content);
        const std::string last = embedded.run.reporter.last_status();
        if (embedded.run.outcome.exception_Occured) {
            EXPECT_TRUE(starts_with_error(last)) << last;
            EXPECT_EQ(list_dir(embedded.dir / "out"), Texts{});
            continue;
        }
        // Accepted: the file must be valid JSON holding the value as the reference reads it.
        const auto written = parse_json(read_file(embedded.dir / "out" / "data_segment_1.json"));
        ASSERT_TRUE(written) << "the segment file is not valid JSON";
        const JsonValue* value = written->find("value");
        ASSERT_TRUE(value && value->elements.size() == 2 && value->elements[0].find("v"));
        const auto reference = canonical_json(content);
        if (reference) {
            EXPECT_EQ(canonical(*value->elements[0].find("v")), *reference);
        }
    }
}

} // namespace
} // namespace tranchette::tests
