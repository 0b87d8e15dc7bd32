// The job runner: one job on a thread of its own, its end after every report, a stop request
// that leaves no partial file, and a second job after the first.
#include "front/job_runner.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace tranchette::front {
namespace {

using tests::TempDir;

std::string records_document(int count) {
    std::string text = R"({"@odata.context": "c", "value": [)";
    for (int i = 0; i < count; ++i) {
        text += (i ? ", " : "") + std::string(R"({"Id": )") + std::to_string(i) + "}";
    }
    return text + "]}";
}

/// A reporter that notes, for each report, whether the end notice had already come.
class OrderReporter : public tests::RecordingReporter {
public:
    explicit OrderReporter(const std::atomic<bool>& ended) : ended_(ended) {}
    void update_status(const std::string& text) override {
        late = late || ended_.load();
        RecordingReporter::update_status(text);
    }
    void post_event(const std::string& key, double payload) override {
        late = late || ended_.load();
        RecordingReporter::post_event(key, payload);
    }
    bool late = false;

private:
    const std::atomic<bool>& ended_;
};

void wait_until_ended(JobRunner& runner) {
    for (int i = 0; i < 600 && !runner.wait_for(std::chrono::milliseconds(100)); ++i) {
    }
}

TEST(JobRunner, RunsOneJobAndEndsAfterItsReports) {
    TempDir dir;
    tests::write_file(dir / "export.json", records_document(12));
    std::atomic<bool> ended{false};
    OrderReporter reporter(ended);
    JobRunner runner;
    EXPECT_FALSE(runner.running());
    ASSERT_FALSE(
        runner.start({dir / "export.json", dir.path(), 5}, reporter, [&] { ended.store(true); }));
    EXPECT_TRUE(runner.running());
    // A second start while the job runs does nothing.
    EXPECT_FALSE(runner.start({dir / "export.json", dir.path(), 1}, reporter, {}));
    wait_until_ended(runner);
    const JobEnd end = runner.finish();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(reporter.late);
    EXPECT_FALSE(runner.running());
    EXPECT_FALSE(end.outcome.exception_Occured);
    EXPECT_EQ(end.outcome.total_segments, 3);
    EXPECT_GE(end.seconds, 0.0);
    EXPECT_EQ(reporter.last_status(), "Total Items: 12 Processed: 100.0%");
    EXPECT_EQ(tests::list_dir(dir.path()),
              (std::vector<std::string>{"export.json", "export_segment_1.json",
                                        "export_segment_2.json", "export_segment_3.json"}));

    // The next job starts afresh, and a failure is its outcome.
    tests::RecordingReporter second;
    ASSERT_FALSE(runner.start({dir / "export.json", dir.path(), 0}, second, {}));
    wait_until_ended(runner);
    EXPECT_TRUE(runner.finish().outcome.exception_Occured);
    EXPECT_EQ(second.last_status().rfind("Error: ", 0), 0u) << second.last_status();
}

// The older segment files a job found come with its end, and only after a job that succeeded.
TEST(JobRunner, EndCarriesTheOlderFiles) {
    TempDir dir;
    tests::write_file(dir / "export.json", records_document(4));
    std::filesystem::create_directory(dir / "out");
    for (const char* name : {"export_segment_3.json", "export_segment_9.json"}) {
        tests::write_file(dir / "out" / name, "older");
    }
    tests::RecordingReporter reporter;
    JobRunner runner;
    ASSERT_FALSE(runner.start({dir / "export.json", dir / "out", 2}, reporter, {}));
    wait_until_ended(runner);
    JobEnd end = runner.finish();
    ASSERT_FALSE(end.outcome.exception_Occured) << reporter.last_status();
    ASSERT_EQ(end.older_files.files.size(), 2u);
    EXPECT_EQ(end.older_files.files[0].name, "export_segment_3.json");
    EXPECT_EQ(end.older_files.files[1].name, "export_segment_9.json");
    EXPECT_EQ(end.older_files.output_dir, dir / "out");

    // A job that fails tells none; nor does one whose folder holds none.
    ASSERT_FALSE(runner.start({dir / "export.json", dir / "out", 0}, reporter, {}));
    wait_until_ended(runner);
    end = runner.finish();
    EXPECT_TRUE(end.outcome.exception_Occured);
    EXPECT_TRUE(end.older_files.files.empty());
    ASSERT_FALSE(runner.start({dir / "export.json", dir / "out", 1}, reporter, {}));
    wait_until_ended(runner);
    end = runner.finish();
    EXPECT_FALSE(end.outcome.exception_Occured);
    ASSERT_EQ(end.older_files.files.size(), 1u);
    EXPECT_EQ(end.older_files.files[0].name, "export_segment_9.json");
}

TEST(JobRunner, StopLeavesOnlyCompleteFiles) {
    TempDir dir;
    tests::write_file(dir / "export.json", records_document(20000));
    std::filesystem::create_directory(dir / "out");
    tests::RecordingReporter reporter;
    JobRunner runner;
    ASSERT_FALSE(runner.start({dir / "export.json", dir / "out", 1}, reporter, {}));
    runner.request_stop();
    runner.stop_and_wait();
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(reporter.last_status(), "Error: stopped before all segment files were written");
    for (const std::string& name : tests::list_dir(dir / "out")) {
        EXPECT_EQ(name.rfind("export_segment_", 0), 0u) << name;
        EXPECT_EQ(tests::read_file(dir / "out" / name).back(), '\n') << name;
    }
}

} // namespace
} // namespace tranchette::front
