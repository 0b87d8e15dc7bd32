// Segment files formatted on one thread or on eight: the same files, byte for byte, the same
// reports in the same order, and the same end when a file cannot be written or the job is
// stopped.
#include "tests/split/split_fixture.h"

#include "split/src/write/formatting_queue.h"
#include "split/src/write/segment_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tranchette::tests {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Every file of `dir` with its content, in name order.
Files files_of(const std::filesystem::path& dir) {
    Files files;
    for (const std::string& name : list_dir(dir)) {
        const auto path = dir / path_from_utf8(name);
        files.emplace_back(name, std::filesystem::is_directory(path) ? "<dir>" : read_file(path));
    }
    return files;
}

// A collection of `count` records, each with a text of `text_size` bytes: above 1 MiB a file,
// every file starts a helper.
std::string large_records(int count, std::size_t text_size) {
    std::string text = R"({"@odata.context":"c","value":[)";
    for (int k = 0; k < count; ++k) {
        text += k > 0 ? ",\n{\"id\":" : "{\"id\":";
        text += std::to_string(k);
        text += R"(,"text":")";
        text.append(text_size, static_cast<char>('a' + k % 26));
        text += "\"}";
    }
    return text + "]}";
}

// A media-mode collection of `elements` elements, each with `entries` "Media" entries of
// `entry_size` bytes.
std::string large_media(int elements, int entries, std::size_t entry_size) {
    std::string text = R"({"@odata.context":"c","value":[)";
    for (int i = 0; i < elements; ++i) {
        text += i > 0 ? ",{\"id\":" : "{\"id\":";
        text += std::to_string(i);
        text += R"(,"Media":[)";
        for (int k = 0; k < entries; ++k) {
            text += k > 0 ? ",\"" : "\"";
            text.append(entry_size, static_cast<char>('a' + (i + k) % 26));
            text += "\"";
        }
        text += R"(],"tail":{"i":[)";
        text += std::to_string(i);
        text += "]}}";
    }
    return text + "]}";
}

// JSON Lines of `count` lines, every seventh a large one.
std::string large_lines(int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        const std::size_t size = k % 7 == 3 ? 1300000 : 20;
        text += R"({"n":)";
        text += std::to_string(k);
        text += R"(,"t":")";
        text.append(size, 'q');
        text += "\"}\n";
    }
    return text;
}

struct ParallelCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    bool lines_input = false;
    const char* blocked = nullptr; // a directory holds this segment file's name
    std::size_t left = 0;          // with `blocked`: the files before it, and it
};

const std::vector<ParallelCase>& parallel_cases() {
    static const std::vector<ParallelCase> cases = {
        {"many small files", records_document(300), 1},
        {"large files", large_records(24, 1100000), 1},
        {"large and small mixed", large_records(30, 400000), 3},
        {"media mode", large_media(3, 7, 600000), 2},
        {"JSON Lines", large_lines(40), 2, true},
        {"a file that cannot be written, among large ones", large_records(24, 1100000), 1, false,
         "data_segment_9.json", 9},
        {"a file that cannot be written, among small ones", records_document(300), 1, false,
         "data_segment_150.json", 150},
        {"a media file that cannot be written", large_media(3, 7, 600000), 2, false,
         "data_segment_1_2.json", 7},
    };
    return cases;
}

struct Ended {
    std::vector<std::string> calls;
    bool failed = false;
    Files files;
};

Ended split_on(unsigned jobs, const ParallelCase& c, const std::filesystem::path& dir) {
    const auto input = dir / "data.json";
    write_file(input, c.document);
    // The same folder each time, which the lines name.
    const auto out = dir / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    if (c.blocked != nullptr) {
        std::filesystem::create_directories(out / c.blocked / "inside");
    }
    SplitOptions options;
    options.jobs = jobs;
    if (c.lines_input) {
        options.input_format = SplitOptions::Format::json_lines;
    }
    JobRun run = run_split(input, out, c.segment_size, options);
    return {std::move(run.reporter.calls), run.outcome.exception_Occured, files_of(out)};
}

TEST(ParallelWriting, EightThreadsWriteWhatOneWrites) {
    for (const ParallelCase& c : parallel_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Ended one = split_on(1, c, dir.path());
        const Ended eight = split_on(8, c, dir.path());
        EXPECT_EQ(one.failed, c.blocked != nullptr);
        EXPECT_EQ(eight.failed, one.failed);
        EXPECT_EQ(eight.calls, one.calls);
        ASSERT_EQ(eight.files.size(), one.files.size());
        for (std::size_t k = 0; k < one.files.size(); ++k) {
            EXPECT_EQ(eight.files[k].first, one.files[k].first);
            EXPECT_TRUE(eight.files[k].second == one.files[k].second) << one.files[k].first;
        }
        if (c.blocked != nullptr) {
            // The files before the blocked name, and it: no file after it, no temporary.
            EXPECT_EQ(one.files.size(), c.left);
            EXPECT_TRUE(std::find(one.files.begin(), one.files.end(),
                                  std::pair<std::string, std::string>{c.blocked, "<dir>"}) !=
                        one.files.end());
        }
    }
}

TEST(ParallelWriting, ThreadsAsAskedUpTo64AndTheMachinesUpTo8ByDefault) {
    const std::pair<std::size_t, std::size_t> asked_given[] = {
        {1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 9}, {64, 64}, {65, 64}, {1000, 64}};
    for (const auto& [asked, given] : asked_given) {
        EXPECT_EQ(writing_threads(asked), given) << asked;
    }
    const std::size_t hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(writing_threads(0), hardware == 0 ? 1 : std::min<std::size_t>(hardware, 8));
}

std::atomic<std::size_t> most_helpers{0};
void count_helpers(std::size_t helpers) {
    most_helpers = std::max<std::size_t>(most_helpers, helpers);
}

// A helper starts with each large file until the job formats on as many threads as it asked;
// small files start none.
TEST(ParallelWriting, HelpersStartWithLargeFilesUpToTheThreadsAsked) {
    struct HelpersCase {
        const char* name;
        std::string document;
        unsigned jobs;
        std::size_t helpers;
    };
    const HelpersCase cases[] = {
        {"one thread", large_records(12, 1100000), 1, 0},
        {"two threads", large_records(12, 1100000), 2, 1},
        {"three threads", large_records(12, 1100000), 3, 2},
        {"eight threads", large_records(12, 1100000), 8, 7},
        {"small files", records_document(300), 8, 0},
    };
    set_helper_started_hook(count_helpers);
    for (const HelpersCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        most_helpers = 0;
        const Ended ended = split_on(c.jobs, ParallelCase{c.name, c.document, 1}, dir.path());
        EXPECT_FALSE(ended.failed);
        EXPECT_EQ(most_helpers, c.helpers);
    }
    set_helper_started_hook(nullptr);
}

// Asks the job to stop once `after` files are reported.
class StopAfterReporter : public RecordingReporter {
public:
    explicit StopAfterReporter(std::size_t after) : after_(after) {}
    std::atomic<bool> stop{false};
    void post_event(const std::string& key, double payload) override {
        RecordingReporter::post_event(key, payload);
        stop = stop || payloads.size() >= after_;
    }

private:
    std::size_t after_;
};

TEST(ParallelWriting, AStopAtTheNthFileLeavesTheFilesBeforeItComplete) {
    const ParallelCase c{"large files", large_records(24, 1100000), 1};
    TempDir dir;
    const Ended whole = split_on(1, c, dir.path());
    ASSERT_FALSE(whole.failed);
    ASSERT_EQ(whole.files.size(), 24u);
    for (const unsigned jobs : {1u, 8u}) {
        for (const std::size_t after : {std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(std::to_string(jobs) + " threads, stopped after " + std::to_string(after));
            const auto out = dir.path() / "stopped";
            std::filesystem::create_directory(out);
            StopAfterReporter reporter(after);
            SplitOutcome outcome;
            SplitOptions options;
            options.jobs = jobs;
            split_json(dir.path() / "data.json", out, 1, options, reporter, outcome,
                       &reporter.stop);

            EXPECT_TRUE(outcome.exception_Occured);
            EXPECT_EQ(reporter.last_status(),
                      "Error: stopped before all segment files were written");
            // Those formatting when the stop came complete too: the first of the job's files,
            // each as a whole job writes it, each reported, and nothing after them.
            const Files files = files_of(out);
            EXPECT_GE(files.size(), after);
            EXPECT_LT(files.size(), whole.files.size());
            EXPECT_EQ(reporter.payloads.size(), files.size());
            const std::map<std::string, std::string> left(files.begin(), files.end());
            const std::map<std::string, std::string> all(whole.files.begin(), whole.files.end());
            for (std::size_t k = 1; k <= files.size(); ++k) {
                const std::string name = "data_segment_" + std::to_string(k) + ".json";
                ASSERT_EQ(left.count(name), 1u) << name;
                EXPECT_TRUE(left.at(name) == all.at(name)) << name;
            }
            std::filesystem::remove_all(out);
        }
    }
}

} // namespace
} // namespace tranchette::tests
