// What survives a job that is killed or a machine that stops: every file under a final name is
// complete and was flushed to the disk before it got that name, and the temporary files a killed
// job leaves behind are gone after the next job.
#include "split/src/folder/temporary_name.h"
#include "split/src/write/output_file.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

std::string records_document(int count, std::size_t text_size) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        records.push_back("{\"id\":" + std::to_string(i) + ",\"text\":\"" +
                          std::string(text_size, 'k') + "\"}");
    }
    return collection(records);
}

std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[tests::utf8(entry.path().filename())] = tests::read_file(entry.path());
    }
    return files;
}

// Kills a job with SIGKILL at moments spread over its run; whatever carries a final name then
// equals the file of a complete run, and the next job into the same folder removes what the
// killed one left.
TEST(Durability, AJobKilledAtAnyMomentLeavesOnlyCompleteFilesAndNoLeftoverAfterTheNextRun) {
    tests::TempDir dir;
    const fs::path input = dir / "export.json";
    tests::write_file(input, records_document(600, 40));
    const fs::path reference = dir / "reference";
    fs::create_directory(reference);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(run_split(input, reference, 3).failed);
    // Kills land anywhere from before the first file to after the last.
    const auto job_time = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
    const auto complete = files_of(reference);

    std::mt19937 random(20261215);
    for (int round = 0; round < 6; ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directory(out);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            run_split(input, out, 3);
            _exit(0);
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(random() % static_cast<std::uint32_t>(job_time + 1000)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        for (const auto& [name, text] : files_of(out)) {
            // A killed job leaves its temporaries and its lock behind; the next run removes them.
            if (is_temporary_name_of(name, "export") || name == lock_name_for("export")) {
                continue;
            }
            ASSERT_TRUE(complete.contains(name)) << name;
            EXPECT_EQ(text, complete.at(name)) << "round " << round << ": " << name;
        }
        ASSERT_FALSE(run_split(input, out, 3).failed);
        EXPECT_EQ(files_of(out), complete) << "round " << round;
    }
}

TEST(Durability, LeftoversOfOtherInputsAndOtherFilesAreNeverRemoved) {
    tests::TempDir dir;
    const fs::path input = dir / "export.json";
    tests::write_file(input, records_document(4, 8));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const std::vector<std::string> kept = {
        ".other_segment_1.json.0123456789abcdef.tmp",  // another input's leftover
        ".export_segment_1.json.0123456789abcdef.txt", // not the pattern
        ".export_segment_x.json.0123456789abcdef.tmp",
        "export_segment_1.json.0123456789abcdef.tmp", // not hidden
        ".export_segment_1.json.0123456789ABCDEF.tmp", "notes.txt"};
    for (const std::string& name : kept) {
        tests::write_file(out / name, "keep");
    }
    const std::vector<std::string> removed = {".export_segment_7.json.0123456789abcdef.tmp",
                                              ".export_segment_2_3.json.fedcba9876543210.tmp",
                                              ".export_segment_4.jsonl.00112233445566ff.tmp"};
    for (const std::string& name : removed) {
        tests::write_file(out / name, "leftover");
    }
    ASSERT_FALSE(run_split(input, out, 2).failed);
    std::vector<std::string> expected = kept;
    expected.push_back("export_segment_1.json");
    expected.push_back("export_segment_2.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(out), expected);
}

TEST(Durability, LongNamesHaveTemporaryNamesOfTheirOwnBase) {
    const std::string base(240, 'b');
    const fs::path final_path = fs::path("out") / (base + "_segment_12.json");
    const fs::path temporary = temporary_name_for(final_path);
    EXPECT_LE(temporary.filename().native().size(), 255u);
    EXPECT_TRUE(is_temporary_name_of(temporary.filename(), base));
    EXPECT_FALSE(is_temporary_name_of(temporary.filename(), std::string(239, 'b')));
    EXPECT_TRUE(is_temporary_name_of(temporary_name_for("out/export_segment_3_4.json").filename(),
                                     "export"));
    // A JSON Lines file's long temporary name names its base too, as the JSON file's does: the
    // same stem, whichever format the job that left it wrote.
    const fs::path lines_temporary =
        temporary_name_for(fs::path("out") / (base + "_segment_12.jsonl"));
    EXPECT_LE(lines_temporary.filename().native().size(), 255u);
    EXPECT_TRUE(is_temporary_name_of(lines_temporary.filename(), base));
    EXPECT_EQ(lines_temporary.filename().native().substr(0, 28),
              temporary.filename().native().substr(0, 28));
    EXPECT_TRUE(is_temporary_name_of(temporary_name_for("out/export_segment_3.jsonl").filename(),
                                     "export"));
    EXPECT_FALSE(
        is_temporary_name_of(temporary_name_for("out/other_segment_3.jsonl").filename(), "export"));
}

// What the writer reported, in order.
std::mutex events_mutex;
std::vector<std::pair<DurabilityEvent, fs::path>> events;

void record_event(DurabilityEvent event, const fs::path& path) {
    std::lock_guard lock(events_mutex);
    events.emplace_back(event, path);
}

// Every rename follows the flush of its own file, and the folder is flushed after the last
// rename: in a job of small files (flushed in batches) and of large ones (on two threads).
TEST(Durability, EveryFileIsFlushedBeforeItIsRenamedAndTheFolderAfterwards) {
    for (const std::size_t text_size : {std::size_t{20}, std::size_t{700000}}) {
        SCOPED_TRACE(text_size);
        tests::TempDir dir;
        const fs::path input = dir / "export.json";
        tests::write_file(input, records_document(600, text_size / 100 + 1));
        if (text_size > 100) {
            tests::write_file(input, records_document(12, text_size));
        }
        const fs::path out = dir / "out";
        fs::create_directory(out);
        events.clear();
        set_durability_observer(record_event);
        const JobRun run = run_split(input, out, 2);
        set_durability_observer(nullptr);
        ASSERT_FALSE(run.failed);

        std::set<fs::path> flushed;
        std::size_t renames = 0;
        bool folder_flushed_after_last_rename = false;
        for (const auto& [event, path] : events) {
            switch (event) {
            case DurabilityEvent::file_flushed:
                flushed.insert(path);
                break;
            case DurabilityEvent::file_renamed:
                EXPECT_TRUE(flushed.contains(path)) << path << " renamed before its flush";
                ++renames;
                folder_flushed_after_last_rename = false;
                break;
            case DurabilityEvent::directory_flushed:
                EXPECT_EQ(path, out);
                folder_flushed_after_last_rename = true;
                break;
            }
        }
        EXPECT_EQ(static_cast<std::int64_t>(renames), run.total_segments);
        EXPECT_TRUE(folder_flushed_after_last_rename);
    }
}

// Pages of `path` in the system's file cache, or nothing when that cannot be told.
std::optional<std::size_t> cached_pages(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    void* mapped = fd >= 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    std::optional<std::size_t> pages;
    if (mapped != MAP_FAILED) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident((size + page - 1) / page);
        if (::mincore(mapped, size, resident.data()) == 0) {
            pages = static_cast<std::size_t>(
                std::count_if(resident.begin(), resident.end(), [](auto r) { return r & 1; }));
        }
        ::munmap(mapped, size);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return pages;
}

// Once on the disk, segment files of a megabyte or more leave the file cache, so that a job of
// gigabytes neither crowds out what other programs cached nor makes the system find fresh memory
// for each page it writes; small ones stay, which saves two calls a file.
TEST(Durability, LargeFilesLeaveTheFileCacheOnceOnTheDisk) {
    tests::TempDir dir;
    struct statfs file_system {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &file_system), 0);
    if (file_system.f_type == 0x01021994) { // tmpfs: its pages are the files themselves
        GTEST_SKIP() << "the test folder is on a tmpfs";
    }
    const fs::path input = dir / "export.json";
    // Two files of about 1.4 MB (two records each), then one of a single small record.
    std::vector<std::string> records;
    for (int i = 0; i < 5; ++i) {
        records.push_back("{\"id\":" + std::to_string(i) + ",\"text\":\"" +
                          std::string(i < 4 ? 700000 : 2000, 'k') + "\"}");
    }
    tests::write_file(input, collection(records));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const JobRun run = run_split(input, out, 2);
    ASSERT_FALSE(run.failed);
    ASSERT_EQ(run.total_segments, 3);

    for (const auto& entry : fs::directory_iterator(out)) {
        const std::optional<std::size_t> pages = cached_pages(entry.path());
        ASSERT_TRUE(pages) << entry.path();
        if (fs::file_size(entry.path()) >= 1 << 20) {
            EXPECT_EQ(*pages, 0u) << entry.path();
        } else {
            EXPECT_GT(*pages, 0u) << entry.path();
        }
    }
}

} // namespace
} // namespace tranchette::reliability
