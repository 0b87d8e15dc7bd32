// A directory chosen as the input file is refused as not a regular file, as on other systems.
// (Windows refuses to open a directory as a file with "access denied", which says nothing.)
#include "split/split_job.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

namespace tranchette::tests {
namespace {

TEST(DirectoryAsInput, IsRefusedAsNotARegularFile) {
    TempDir scratch;
    std::filesystem::create_directory(scratch / "export.json");
    RecordingReporter reporter;
    SplitOutcome outcome;
    split_json(scratch / "export.json", scratch.path(), 1, reporter, outcome);
    EXPECT_TRUE(outcome.exception_Occured);
    EXPECT_EQ(reporter.last_status(),
              "Error: cannot read '" + utf8(scratch / "export.json") + "': not a regular file");
    EXPECT_EQ(list_dir(scratch.path()), std::vector<std::string>{"export.json"});
}

} // namespace
} // namespace tranchette::tests
