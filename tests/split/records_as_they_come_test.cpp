// Records from a stream are written as the scan passes them, under their temporary names, and
// renamed only once the whole document has proved valid: a fault, a stop or an entry too large
// that comes after files were written leaves nothing, with the plain file's message word for
// word; a volume that runs short of room has them written after the document instead.
#include "split/src/folder/room_check.h"
#include "split/src/job/document_as_it_comes.h"
#include "tests/split/split_fixture.h"
#include "tests/support/compressed_bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tranchette::tests {
namespace {

using Files = std::map<std::string, std::string>;

bool holds_temporary(const std::filesystem::path& dir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().filename().string().ends_with(".tmp")) {
            return true;
        }
    }
    return false;
}

class RecordsAsTheyComeTest : public SplitJobTest {
protected:
    static constexpr std::int64_t segment_size = 100000;

#ifndef _WIN32
    // Splits `head` + `tail` fed through a FIFO: the tail (or, when `stop_instead`, a stop)
    // comes once a file of the head is complete under its temporary name.
    JobRun run_fed(const std::string& head, const std::string& tail, bool stop_instead,
                   const SplitOptions& options) const {
        const auto fifo = temp.path() / "in" / "data.json";
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> stop{false};
        bool temporaries_seen = false;
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            const auto write_all = [fd](std::string_view rest) {
                while (fd >= 0 && !rest.empty()) {
                    const ssize_t n = ::write(fd, rest.data(), rest.size());
                    if (n <= 0) {
                        return;
                    }
                    rest.remove_prefix(static_cast<std::size_t>(n));
                }
            };
            write_all(head);
            for (int wait = 0; wait < 2000 && !temporaries_seen; ++wait) {
                temporaries_seen = holds_temporary(out());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (stop_instead) {
                stop = true;
                // A stop is seen while the job waits for more of the stream, which stays open.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            } else {
                write_all(tail);
            }
            ::close(fd);
        });
        JobRun run;
        split_json(fifo, out(), segment_size, options, run.reporter, run.outcome, &stop);
        writer.join();
        std::filesystem::remove(fifo); // the plain file takes its name
        EXPECT_TRUE(temporaries_seen) << "no file was written before the document's end";
        return run;
    }
#endif
};

TEST_F(RecordsAsTheyComeTest, WhatComesAfterTheFilesDecidesWhetherTheyStay) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the stream is spooled whole before the files are written";
#else
    // 11 MB of records: files of them are written, and the spool's room behind them would be
    // given back (a window at a time), before the tail comes.
    std::string head = records_document(1000000);
    head.resize(head.size() - 2); // without "]}"
    SplitOptions sized;
    sized.max_bytes = 2 << 20;
    struct Case {
        const char* name;
        std::string tail;
        bool stop_instead;
        SplitOptions options;
    };
    const std::vector<Case> cases{
        {"the document's end", "]}", false, {}},
        {"the end, files cut by size", "]}", false, sized},
        {"a fault", R"(,{"id":x}]})", false, {}},
        {"a fault in the last bytes", R"(,{"id":1}])", false, {}},
        {"a second context", R"(],"@odata.context":"again"})", false, {}},
        {"an entry too large for a file", R"(,{"id":")" + std::string(3 << 20, 'x') + R"("}]})",
         false, sized},
        {"a stop", "", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_output();
        JobRun plain;
        if (!c.stop_instead) {
            plain = run_split(write_input(head + c.tail), out(), segment_size, c.options);
        }
        const Files expected = output_contents();
        clear_output();
        const JobRun run = run_fed(head, c.tail, c.stop_instead, c.options);
        if (c.stop_instead) {
            EXPECT_TRUE(run.outcome.exception_Occured);
            EXPECT_EQ(run.reporter.last_status(),
                      "Error: stopped before all segment files were written");
        } else {
            EXPECT_EQ(run.outcome.exception_Occured, plain.outcome.exception_Occured);
            EXPECT_EQ(run.reporter.calls, plain.reporter.calls);
            EXPECT_EQ(run.outcome.total_segments, plain.outcome.total_segments);
        }
        EXPECT_TRUE(output_contents() == expected) << "the files differ";
    }
#endif
}

// Low on room once the first files are written: they are removed, and the files are written
// from the spool once the document is valid, as from a plain file.
std::filesystem::path watched_folder;
std::atomic<bool> room_ran_short{false};

VolumeRoom room_short_once_files_are_written(const std::filesystem::path&) {
    VolumeRoom room;
    room.block_size = 1;
    room.free_blocks = std::uint64_t{100} << 30;
    if (room_ran_short || holds_temporary(watched_folder)) {
        room_ran_short = true;
        room.free_blocks = room_left_to_the_spool / 2;
    }
    return room;
}

TEST_F(RecordsAsTheyComeTest, RoomRunningShortHasTheFilesWrittenAfterTheDocument) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the stream is spooled whole before the files are written";
#endif
    // Pretty files of more than spool_room_step, so that the room is asked again.
    const std::string document = records_document(800000);
    const JobRun plain = run_split(write_input(document), out(), 20000, SplitOptions{});
    ASSERT_FALSE(plain.outcome.exception_Occured) << plain.reporter.last_status();
    const Files expected = output_contents();
    clear_output();
    watched_folder = out();
    room_ran_short = false;
    set_volume_room_source(room_short_once_files_are_written);
    const JobRun run = run_split(write_input(test::gzip_bytes(document), "data.json.gz"), out(),
                                 20000, SplitOptions{});
    set_volume_room_source(nullptr);
    EXPECT_TRUE(room_ran_short);
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(run.reporter.calls, plain.reporter.calls);
    EXPECT_TRUE(output_contents() == expected) << "the files differ";
}

} // namespace
} // namespace tranchette::tests
