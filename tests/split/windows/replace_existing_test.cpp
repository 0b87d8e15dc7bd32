// A segment file whose name already exists in the output directory is replaced.
#include "split/split_job.h"
#include "tests/reference/canonical_json.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// Splits three records into two files in a directory that already holds both segment names and one
// other file. Afterwards the directory must list the same three names, the segments must hold the
// new records and the other file its old text. Comparing the whole listing is what catches a
// temporary file left behind, as an extra name fails it.
TEST(ReplaceExistingSegment, ReplacesLongerFilesAndLeavesNoTemporary) {
    TempDir scratch;
    const auto input = scratch / "export.json";
    const auto output = scratch / "out";
    std::filesystem::create_directory(output);
    write_file(input, R"({"@odata.context":"c","value":[{"id":1},{"id":2},{"id":3}]})");
    // Longer than what the job writes, so a file written over but not cut short would show.
    std::string stale;
    // Twelve bytes a line make 24,000 bytes, against segments of a few short records.
    for (int i = 0; i < 2000; ++i) {
        stale += "stale line\r\n";
    }
    // Size 2 puts records 1 and 2 in the first file and 3 in the second, so both stale files are
    // in the job's way.
    write_file(output / "export_segment_1.json", stale);
    write_file(output / "export_segment_2.json", stale);
    write_file(output / "unrelated.txt", "keep");

    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(input, output, 2, reporter, outcome);
    ASSERT_FALSE(outcome.exception_Occured) << reporter.last_status();

    EXPECT_EQ(list_dir(output), (std::vector<std::string>{
                                    "export_segment_1.json",
                                    "export_segment_2.json",
                                    "unrelated.txt",
                                }));
    EXPECT_EQ(canonical_json(read_file(output / "export_segment_1.json")),
              std::optional<std::string>(R"({"@odata.context":"c","value":[{"id":1},{"id":2}]})"));
    EXPECT_EQ(canonical_json(read_file(output / "export_segment_2.json")),
              std::optional<std::string>(R"({"@odata.context":"c","value":[{"id":3}]})"));
    EXPECT_EQ(read_file(output / "unrelated.txt"), "keep");
}

} // namespace
} // namespace tranchette::tests
