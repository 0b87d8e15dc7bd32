// The window runs the job on a background thread, and a Windows thread has a 1 MiB stack unless
// it asks for more. Deep documents must neither overflow it nor pass the nesting limit.
#include "split/split_job.h"
#include "split/src/scan/index/collection_index.h"
#include "tests/reference/canonical_json.h"
#include "tests/split/windows/windows_thread.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// The envelope, "value" and the record take three levels before the nested part begins.
const std::string record_prefix = R"({"@odata.context":"c","value":[{"id":1,"deep":)";
constexpr int levels_before_nesting = 3;

std::string repeat(const std::string& piece, int count) {
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

struct Nesting {
    const char* name;
    std::string open;  // one level's opening text
    std::string close; // one level's closing text
};

const Nesting nestings[] = {
    {"arrays", "[", "]"},
    {"objects", R"({"a":)", "}"},
};

class DeepNestingOnDefaultStack : public testing::TestWithParam<Nesting> {};

TEST_P(DeepNestingOnDefaultStack, NineThousandLevelsInsideARecordAreSplit) {
    const Nesting& n = GetParam();
    constexpr int depth = 9000;
    TempDir scratch;
    const auto input = scratch / "deep.json";
    const auto output = scratch / "out";
    std::filesystem::create_directory(output);
    write_file(input, record_prefix + repeat(n.open, depth) + "7" + repeat(n.close, depth) +
                          R"(},{"id":2}]})");

    RecordingReporter reporter;
    SplitOutcome outcome;
    const ThreadRun run = run_on_thread_with_stack(
        windows_default_stack, [&] { split_json(input, output, 1, reporter, outcome); });
    EXPECT_EQ(run.stack_size, windows_default_stack);
    ASSERT_TRUE(run.work_returned) << "the job's thread ended inside split_json";
    ASSERT_FALSE(outcome.exception_Occured) << reporter.last_status();
    EXPECT_EQ(outcome.total_segments, 2);
    ASSERT_EQ(list_dir(output),
              (std::vector<std::string>{"deep_segment_1.json", "deep_segment_2.json"}));
    // Every level is written on lines of its own, indented four spaces deeper than the one
    // around it, so the deep file holds at least that much indentation. (It is some hundred
    // megabytes: read back only the small one.)
    EXPECT_GT(std::filesystem::file_size(output / "deep_segment_1.json"),
              4ull * depth * (depth - 1) / 2);
    EXPECT_EQ(canonical_json(read_file(output / "deep_segment_2.json")),
              std::optional<std::string>(R"({"@odata.context":"c","value":[{"id":2}]})"));
}

TEST_P(DeepNestingOnDefaultStack, AMillionLevelsAreRefusedWithTheNestingError) {
    const Nesting& n = GetParam();
    constexpr int depth = 1000000;
    TempDir scratch;
    const auto input = scratch / "deeper.json";
    const auto output = scratch / "out";
    std::filesystem::create_directory(output);
    write_file(input, record_prefix + repeat(n.open, depth) + "7" + repeat(n.close, depth) + "}]}");

    RecordingReporter reporter;
    SplitOutcome outcome;
    const ThreadRun run = run_on_thread_with_stack(
        windows_default_stack, [&] { split_json(input, output, 1, reporter, outcome); });
    EXPECT_EQ(run.stack_size, windows_default_stack);
    ASSERT_TRUE(run.work_returned) << "the job's thread ended inside split_json";
    EXPECT_TRUE(outcome.exception_Occured);
    // The level past the limit opens at the 10001st opening of the document, all on line 1.
    const std::size_t byte =
        record_prefix.size() + n.open.size() * (max_nesting_depth - levels_before_nesting);
    EXPECT_EQ(reporter.last_status(), "Error: nesting deeper than 10000 levels at line 1, column " +
                                          std::to_string(byte + 1) + " (byte " +
                                          std::to_string(byte) + ")");
    EXPECT_TRUE(list_dir(output).empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, DeepNestingOnDefaultStack, testing::ValuesIn(nestings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::tests
