// Standard input that is a pipe, as `type x.json | tranchette-split - out` gives it: read to its
// end, and a stop seen while the pipe has nothing to give.
#include "split/split_job.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <windows.h>

namespace tranchette::tests {
namespace {

// The process's standard input is the reading end of a pipe for the life of this object.
class PipeAsStandardInput {
public:
    PipeAsStandardInput() {
        EXPECT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16));
        saved_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, read_);
    }
    ~PipeAsStandardInput() {
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        close_writer();
        CloseHandle(read_);
    }
    void write(const std::string& bytes) {
        DWORD done = 0;
        EXPECT_TRUE(
            WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    }
    void close_writer() {
        if (write_ != nullptr) {
            CloseHandle(write_);
            write_ = nullptr;
        }
    }

private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    HANDLE saved_ = nullptr;
};

TEST(StandardInput, APipeIsReadToItsEnd) {
    TempDir scratch;
    const std::string document = R"({"@odata.context":"c","value":[{"a":1},{"a":2},{"a":3}]})";
    SplitOptions options;
    options.standard_input = true;
    RecordingReporter reporter;
    SplitOutcome outcome;
    {
        PipeAsStandardInput pipe;
        pipe.write(document);
        pipe.close_writer();
        split_json("-", scratch.path(), 2, options, reporter, outcome);
    }
    EXPECT_FALSE(outcome.exception_Occured) << reporter.last_status();
    EXPECT_EQ(list_dir(scratch.path()),
              (std::vector<std::string>{"stdin_segment_1.json", "stdin_segment_2.json"}));
}

// The pipe stays open and empty: the job must not wait in a read that no stop can end.
TEST(StandardInput, AStopEndsAJobWaitingForAnEmptyPipe) {
    TempDir scratch;
    SplitOptions options;
    options.standard_input = true;
    RecordingReporter reporter;
    SplitOutcome outcome;
    std::atomic<bool> stop{false};
    PipeAsStandardInput pipe;
    pipe.write(R"({"value":[)");
    std::thread job([&] { split_json("-", scratch.path(), 2, options, reporter, outcome, &stop); });
    stop = true;
    job.join();
    EXPECT_TRUE(outcome.exception_Occured);
    EXPECT_EQ(reporter.last_status(), "Error: stopped before all segment files were written");
    EXPECT_EQ(list_dir(scratch.path()), std::vector<std::string>{});
}

} // namespace
} // namespace tranchette::tests
