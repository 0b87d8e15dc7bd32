// Compressed and streamed inputs: read once, then split exactly as the same document in a plain
// file is, with the same texts; on any failure the output folder holds nothing new.
#include "split/src/folder/room_check.h"
#include "split/src/job/streamed_input.h"
#include "split/src/scan/lines/line_runs.h"
#include "tests/split/split_fixture.h"
#include "tests/support/compressed_bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tranchette::tests {
namespace {

// How a document reaches the job.
enum class Form { plain, gzip, gzip_members, zstd, zstd_frames, fifo, standard_input };

const char* form_name(Form form) {
    switch (form) {
    case Form::plain:
        return "plain";
    case Form::gzip:
        return "gzip";
    case Form::gzip_members:
        return "gzip members";
    case Form::zstd:
        return "zstd";
    case Form::zstd_frames:
        return "zstd frames";
    case Form::fifo:
        return "FIFO";
    case Form::standard_input:
        return "standard input";
    }
    return "";
}

// One job of the table: a document, how it is split, and the input's name (its suffix picks
// nothing here: the options do).
struct Job {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    SplitOptions options;
};

std::vector<Job> jobs() {
    SplitOptions path;
    path.path = std::string("/a/b");
    path.max_bytes = 400;
    SplitOptions lines_in;
    lines_in.input_format = SplitOptions::Format::json_lines;
    SplitOptions lines_out;
    lines_out.format = SplitOptions::Format::json_lines;
    SplitOptions sized;
    sized.max_bytes = 200;
    SplitOptions large_path;
    large_path.path = std::string("/a/b");
    large_path.max_bytes = 1 << 20;
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        lines += "{\"id\":" + std::to_string(i) + ",\"n\":1.50e+3}\n";
    }
    SplitOptions lines_to_json = lines_in;
    lines_to_json.format = SplitOptions::Format::json;
    lines_to_json.max_bytes = 300;
    SplitOptions lines_sized = lines_in;
    lines_sized.format = SplitOptions::Format::json_lines;
    lines_sized.max_bytes = 200;
    // Lines of every length around the runs they are validated in, CR LF, a byte-order mark
    // and no final line feed.
    std::string mixed = "\xEF\xBB\xBF";
    for (int i = 0; i < 60; ++i) {
        mixed += "{\"s\":\"" + std::string(static_cast<std::size_t>(i * 7 % 150), 'x') +
                 "\u00e9\xc3\xa9\",\"a\":[1, 2.0e-1]}" + (i % 3 == 0 ? "\r\n" : " \n");
    }
    mixed += "[true,null]";
    std::string many_lines;
    for (int i = 0; i < 40000; ++i) {
        many_lines += "{\"id\":" + std::to_string(i) + ",\"v\":\"abcdefghij\"}\n";
    }
    return {
        {"record mode", records_document(1000), 7, {}},
        {"media mode", media_document({30, 0, 12, 5}), 4, {}},
        {"path and size limit",
         R"({"x":1,"a":{"b":[)" + records_run(0, 50).substr(1) + R"(,"z":[1]}})", 3, path},
        {"JSON Lines in", lines, 6, lines_in},
        {"JSON Lines out", records_document(100), 9, lines_out},
        {"context after value",
         R"({"value":[{"a":1},{"a":2},{"a":3}],"@odata.context":"c"})",
         2,
         {}},
        {"record mode, size limit", records_document(300), 50, sized},
        // Larger than the windows the spool gives its room back in, behind the files.
        {"record mode, 11 MB", records_document(1000000), 70000, {}},
        {"path and size limit, 11 MB",
         R"({"x":1,"a":{"b":[)" + records_run(0, 1000000).substr(1) + R"(,"z":[1]}})", 70000,
         large_path},
        {"JSON Lines out, 11 MB", records_document(1000000), 100000, lines_out},
        // The files cannot come before the context: it is met long after the first runs.
        {"context after value, 11 MB",
         R"({"value":)" + records_run(0, 1000000) + R"(,"@odata.context":"late"})",
         70000,
         {}},
        {"JSON Lines in, JSON out, size limit", lines, 6, lines_to_json},
        {"JSON Lines in and out, size limit", lines, 6, lines_sized},
        {"JSON Lines in, mixed lines", mixed, 7, lines_in},
        {"JSON Lines in, 1 MB", many_lines, 15000, lines_in},
    };
}

using Files = std::map<std::string, std::string>;

std::vector<std::string> list_dir_of(const Files& files) {
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        names.push_back(name);
    }
    return names;
}

class StreamedInputTest : public SplitJobTest {
protected:
    // Runs `job` with its document given in `form`, named data.json[.gz|.zst] or a FIFO.
    JobRun run_in_form(const Job& job, Form form) const {
        SplitOptions options = job.options;
        switch (form) {
        case Form::plain:
            return run_split(write_input(job.document), out(), job.segment_size, options);
        case Form::gzip:
            return run_split(write_input(test::gzip_bytes(job.document), "data.json.gz"), out(),
                             job.segment_size, options);
        case Form::gzip_members:
            return run_split(write_input(test::gzip_members(job.document, 97), "data.json.gz"),
                             out(), job.segment_size, options);
        case Form::zstd:
            return run_split(write_input(test::zstd_bytes(job.document), "data.json.zst"), out(),
                             job.segment_size, options);
        case Form::zstd_frames:
            return run_split(write_input(test::zstd_bytes(job.document, 61, true), "data.json.zst"),
                             out(), job.segment_size, options);
        case Form::fifo:
        case Form::standard_input:
            break;
        }
#ifdef _WIN32
        ADD_FAILURE() << "no FIFO or standard input test on Windows";
        return {};
#else
        const auto fifo = temp.path() / "in" / "data.json";
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer opens the FIFO once the job does, so the job waits for it.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::string_view rest = job.document;
            while (fd >= 0 && !rest.empty()) {
                const ssize_t n =
                    ::write(fd, rest.data(), std::min<std::size_t>(rest.size(), 4096));
                if (n <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            ::close(fd);
        });
        JobRun run;
        if (form == Form::fifo) {
            run = run_split(fifo, out(), job.segment_size, options);
        } else {
            // The job's standard input, for the time of the job, is the FIFO.
            const int saved = dup(STDIN_FILENO);
            const int read_end = ::open(fifo.c_str(), O_RDONLY);
            dup2(read_end, STDIN_FILENO);
            ::close(read_end);
            options.standard_input = true;
            options.base_name = "data";
            run = run_split("-", out(), job.segment_size, options);
            dup2(saved, STDIN_FILENO);
            ::close(saved);
        }
        writer.join();
        std::filesystem::remove(fifo); // the next plain file takes its name
        return run;
#endif
    }
};

std::vector<Form> forms() {
    std::vector<Form> all{Form::gzip, Form::gzip_members};
    if (test::have_zstd()) {
        all.insert(all.end(), {Form::zstd, Form::zstd_frames});
    }
#ifndef _WIN32
    all.insert(all.end(), {Form::fifo, Form::standard_input});
#endif
    return all;
}

TEST_F(StreamedInputTest, GivesThePlainFilesJobByteForByte) {
    for (const Job& job : jobs()) {
        SCOPED_TRACE(job.name);
        const JobRun plain =
            run_split(write_input(job.document), out(), job.segment_size, job.options);
        ASSERT_FALSE(plain.outcome.exception_Occured) << plain.reporter.last_status();
        const Files expected = output_contents();
        ASSERT_FALSE(expected.empty());
        for (const Form form : forms()) {
            SCOPED_TRACE(form_name(form));
            clear_output();
            const JobRun run = run_in_form(job, form);
            EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
            const Files got = output_contents();
            EXPECT_EQ(output_files(), list_dir_of(expected));
            EXPECT_TRUE(got == expected) << "the files differ";
            // Every status text and progress event, in the same order.
            EXPECT_EQ(run.reporter.calls, plain.reporter.calls);
            EXPECT_EQ(run.outcome.total_segments, plain.outcome.total_segments);
        }
        clear_output();
    }
}

TEST_F(StreamedInputTest, AFailureLeavesNothingInTheFolder) {
    const std::string document = records_document(400);
    const std::string packed = test::gzip_bytes(document);
    std::string damaged = packed;
    damaged[packed.size() / 2] = static_cast<char>(damaged[packed.size() / 2] ^ 0x55);
    const std::string cut = packed.substr(0, packed.size() - 9);
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "'" + std::string.
    std::string quoted = "'";
    quoted += utf8(temp.path() / "in" / "data.json.gz");
    quoted += "'";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected_start; // the whole line, where it is not the decoder's to say
    };
    const std::vector<Case> cases{
        {"damaged", damaged, "Error: " + quoted + ": the gzip data is damaged at compressed byte "},
        {"cut short", cut,
         "Error: " + quoted + ": the gzip data ends early, after " + std::to_string(cut.size()) +
             " compressed bytes"},
        {"empty document", test::gzip_bytes(""), "Error: " + quoted + " is empty"},
        {"UTF-16 document", test::gzip_bytes(std::string("{\0\"\0", 4)),
         "Error: " + quoted + " is UTF-16 text; save it as UTF-8"},
        {"fault at the end", test::gzip_bytes(document + "x"),
         "Error: invalid JSON at line 1, column " + std::to_string(document.size() + 1) +
             " (byte " + std::to_string(document.size()) + "): "},
        {"xz", std::string("\xfd\x37\x7a\x58\x5a\x00rest", 10),
         "Error: " + quoted + " is xz-compressed; decompress it first (xz -d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobRun run =
            run_split(write_input(c.bytes, "data.json.gz"), out(), 7, SplitOptions{});
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.reporter.last_status().substr(0, c.expected_start.size()), c.expected_start);
        EXPECT_EQ(run.reporter.statuses().front(), opening_text);
        // The lock goes with the job; nothing else was ever there under a name.
        EXPECT_EQ(output_files(), std::vector<std::string>{});
    }
}

// JSON Lines are validated a run of lines at a time, from a stream while they are read, and
// from a plain file on several threads: runs of any size give the plain file's files (validated
// in one piece), and its first fault, word for word.
TEST_F(StreamedInputTest, JsonLinesValidatedInRunsOfAnySizeGiveThePlainFilesFilesAndFaults) {
    SplitOptions lines_in;
    lines_in.input_format = SplitOptions::Format::json_lines;
    SplitOptions sized = lines_in;
    sized.max_bytes = 90;
    SplitOptions to_lines = sized;
    to_lines.format = SplitOptions::Format::json_lines;
    std::string good;
    for (int i = 0; i < 30; ++i) {
        good += "{\"id\":" + std::to_string(i) + ",\"t\":\"" +
                std::string(static_cast<std::size_t>(i * 5 % 70), 'y') + "\"}\n";
    }
    const std::string line = "{\"a\":[1,2],\"b\":\"\xc3\xa9\"}\n";
    std::string long_entry = line + line + "{\"big\":\"" + std::string(200, 'z') + "\"}\n" + line;
    const std::vector<Job> cases{
        {"valid", good, 4, lines_in},
        {"valid, by size, as JSON", good, 4, sized},
        {"valid, by size, as JSON Lines", good, 4, to_lines},
        {"a fault in the last line", good + "{\"a\":1,}\n", 4, lines_in},
        {"a fault after the last line feed", good + "x", 4, lines_in},
        {"a blank line inside", line + line + "\n" + line, 4, lines_in},
        {"a blank line at the end", line + line + "\n", 4, lines_in},
        {"white space after the last line feed", line + line + "  ", 4, lines_in},
        {"a line that ends inside a value", line + "{\"a\":\n1}\n", 4, lines_in},
        {"two values on a line", line + "1 2\n" + line, 4, lines_in},
        {"a byte-order mark at a line's start", line + "\xEF\xBB\xBF" + line, 4, lines_in},
        {"invalid UTF-8 in the third line", line + line + "\"\xc3\x28\"\n", 4, lines_in},
        {"nesting too deep", line + std::string(600, '[') + "\n", 4, lines_in},
        {"an entry too large for a file", long_entry, 2, sized},
        {"an entry too large, then a fault", long_entry + "\n", 2, sized},
        {"an empty document", "", 4, lines_in},
        {"only a byte-order mark", "\xEF\xBB\xBF", 4, lines_in},
        {"UTF-16", std::string("{\0\"\0a\0\"\0:\0001\0}\0\n\0", 16), 4, lines_in},
    };
#ifdef _WIN32
    const std::vector<Form> lines_forms{Form::plain, Form::gzip_members};
#else
    const std::vector<Form> lines_forms{Form::plain, Form::gzip_members, Form::standard_input};
#endif
    for (const Job& job : cases) {
        SCOPED_TRACE(job.name);
        const JobRun plain =
            run_split(write_input(job.document), out(), job.segment_size, job.options);
        const Files expected = output_contents();
        for (const std::size_t run_bytes : {std::size_t{1}, std::size_t{37}, std::size_t{0}}) {
            SCOPED_TRACE(run_bytes);
            set_line_run_size(run_bytes);
            for (const Form form : lines_forms) {
                SCOPED_TRACE(form_name(form));
                clear_output();
                const JobRun run = run_in_form(job, form);
                EXPECT_EQ(run.outcome.exception_Occured, plain.outcome.exception_Occured);
                std::string want = plain.reporter.last_status();
                // The input is named otherwise.
                std::string name = "'";
                name += utf8(temp.path() / "in" / "data.json");
                name += "'";
                if (const auto at = want.find(name);
                    at != std::string::npos && form != Form::plain) {
                    std::string named_so = "standard input";
                    if (form != Form::standard_input) {
                        named_so = name;
                        named_so.insert(name.size() - 1, ".gz");
                    }
                    want.replace(at, name.size(), named_so);
                }
                EXPECT_EQ(run.reporter.last_status(), want);
                EXPECT_TRUE(output_contents() == expected) << "the files differ";
            }
        }
        set_line_run_size(0);
        clear_output();
    }
}

// The files are written while the stream is still read, under their temporary names: a fault
// or a stop that comes after some of them are complete leaves nothing in the folder.
TEST_F(StreamedInputTest, JsonLinesFilesWrittenBeforeAFaultOrAStopAreRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFO on Windows";
#else
    std::string first_lines;
    for (int i = 0; i < 5000; ++i) {
        first_lines += "{\"id\":" + std::to_string(i) + "}\n";
    }
    for (const bool stop_instead : {false, true}) {
        SCOPED_TRACE(stop_instead ? "a stop" : "a fault");
        clear_output();
        const auto fifo = temp.path() / "in" / "data.jsonl";
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> stop{false};
        std::atomic<bool> temporaries_seen{false};
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            std::string_view rest = first_lines;
            while (fd >= 0 && !rest.empty()) {
                const ssize_t n = ::write(fd, rest.data(), rest.size());
                if (n <= 0) {
                    break;
                }
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            // The rest comes once a file is complete under its temporary name.
            for (int wait = 0; wait < 2000 && !temporaries_seen; ++wait) {
                for (const auto& entry : std::filesystem::directory_iterator(out())) {
                    if (entry.path().filename().string().ends_with(".tmp")) {
                        temporaries_seen = true;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (stop_instead) {
                stop = true;
            } else {
                (void)!::write(fd, "{\"id\":x}\n", 9);
            }
            // A stop is seen while the job waits for more of the stream, which stays open.
            std::this_thread::sleep_for(std::chrono::milliseconds(stop_instead ? 300 : 0));
            ::close(fd);
        });
        SplitOptions options;
        options.input_format = SplitOptions::Format::json_lines;
        SplitOutcome outcome;
        RecordingReporter reporter;
        set_line_run_size(4096); // the lines so far are validated without the rest
        split_json(fifo, out(), 100, options, reporter, outcome, &stop);
        set_line_run_size(0);
        writer.join();
        std::filesystem::remove(fifo);
        EXPECT_TRUE(temporaries_seen);
        EXPECT_TRUE(outcome.exception_Occured);
        EXPECT_EQ(reporter.last_status(),
                  stop_instead
                      ? "Error: stopped before all segment files were written"
                      : "Error: invalid JSON at line 5001, column 7 (byte " +
                            std::to_string(first_lines.size() + 6) + "): expected a value");
        EXPECT_EQ(output_files(), std::vector<std::string>{});
    }
#endif
}

#ifndef _WIN32
// A file that cannot be written (here past a file-size limit set once the stream is read) ends a
// JSON Lines job split as it comes with the files before it removed too: none was renamed yet.
TEST_F(StreamedInputTest, AFileThatCannotBeWrittenEndsAJsonLinesJobWithNothingLeft) {
    std::string lines;
    for (int i = 0; i < 30; ++i) {
        lines += "{\"id\":" + std::to_string(i) + "}\n";
    }
    // Ten thousand numbers a line: each on a line of its own, indented, in the file.
    std::string numbers = "[1";
    for (int i = 1; i < 10000; ++i) {
        numbers += ",1";
    }
    lines += numbers + "]\n" + numbers + "]\n";
    const auto input = write_input(test::gzip_bytes(lines), "data.jsonl.gz");
    const std::filesystem::path status_file = temp.path() / "status.txt";
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        SplitOptions options;
        options.input_format = SplitOptions::Format::json_lines;
        options.format = SplitOptions::Format::json;
        // Once the stream is read (the spool is a sparse file larger than any such limit).
        options.input_read = [](const InputProgress&) {
            const rlimit limit{100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
        set_line_run_size(16);
        const JobRun run = run_split(input, out(), 10, options);
        write_file(status_file, run.reporter.last_status());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(status_file), "Error: cannot write '" +
                                          utf8(out() / "data_segment_4.json") +
                                          "': " + std::generic_category().message(EFBIG));
    EXPECT_EQ(output_files(), std::vector<std::string>{});
}
#endif

VolumeRoom room_for_the_spool_alone(const std::filesystem::path&) {
    VolumeRoom room;
    room.block_size = 1;
    room.free_blocks = spool_free_reserve + (std::uint64_t{250} << 10);
    return room;
}

// The room is checked before each file: the pretty files of 200 kB of lines take more than
// the spool of them does.
TEST_F(StreamedInputTest, JsonLinesSplitAsTheyComeStopBeforeTheFilesFillTheVolume) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the stream is spooled whole before the files are written";
#endif
    std::string lines;
    while (lines.size() < 200000) {
        lines += "{\"id\":" + std::to_string(lines.size()) + ",\"a\":[1,2,3]}\n";
    }
    SplitOptions options;
    options.input_format = SplitOptions::Format::json_lines;
    options.format = SplitOptions::Format::json;
    const auto input = write_input(test::gzip_bytes(lines), "data.jsonl.gz");
    set_volume_room_source(room_for_the_spool_alone);
    const JobRun run = run_split(input, out(), 1000000, options);
    set_volume_room_source(nullptr);
    EXPECT_TRUE(run.outcome.exception_Occured);
    EXPECT_EQ(run.reporter.last_status(),
              "Error: there is no room in '" + utf8(out()) + "' for the segment files of '" +
                  utf8(input) + "': 0 bytes of them written, " +
                  size_text(spool_free_reserve + (std::uint64_t{250} << 10)) + " free");
    EXPECT_EQ(output_files(), std::vector<std::string>{});
}

VolumeRoom little_room(const std::filesystem::path&) {
    VolumeRoom room;
    room.block_size = 1;
    room.free_blocks = std::uint64_t{10} << 20; // less than the spool leaves free
    return room;
}

// A volume that fills up as the spool grows: fault_injection_test.cpp, on a real tmpfs.
TEST_F(StreamedInputTest, TheSpoolLeavesTheVolumeItsReserve) {
    set_volume_room_source(little_room);
    const auto input = write_input(test::gzip_bytes(records_document(100)), "data.json.gz");
    const JobRun run = run_split(input, out(), 1000, SplitOptions{});
    set_volume_room_source(nullptr);
    EXPECT_TRUE(run.outcome.exception_Occured);
    EXPECT_EQ(run.reporter.last_status(), "Error: there is no room in '" + utf8(out()) +
                                              "' for the decompressed input of '" + utf8(input) +
                                              "': 0 bytes of it written, 10.5 MB free");
    EXPECT_EQ(output_files(), std::vector<std::string>{});
}

// How many times the volume's room was asked for: plenty the first time, 1 MiB after.
std::atomic<int> room_looks{0};

VolumeRoom room_gone_after_first_look(const std::filesystem::path&) {
    VolumeRoom room;
    room.block_size = 1;
    room.free_blocks = room_looks++ == 0 ? std::uint64_t{1} << 40 : std::uint64_t{1} << 20;
    return room;
}

// The spool is written on a thread of its own, beside the decoder: a write of the document's
// last piece that fails ends the job as any other does. The document decompresses in pieces
// of 1 MiB; the volume is asked again once 16 MiB are written, before the last piece of 300 KiB.
TEST_F(StreamedInputTest, AFailedWriteOfTheLastPieceEndsTheJob) {
    std::string text = R"({"@odata.context":"x","value":[)";
    while (text.size() < (std::size_t{16} << 20) + (std::size_t{300} << 10)) {
        text += '"' + std::string(1000, 'a') + "\",";
    }
    text.back() = ']';
    text += '}';
    room_looks = 0;
    set_volume_room_source(room_gone_after_first_look);
    const auto input = write_input(test::gzip_bytes(text), "data.json.gz");
    const JobRun run = run_split(input, out(), 1000, SplitOptions{});
    set_volume_room_source(nullptr);
    EXPECT_TRUE(run.outcome.exception_Occured);
    EXPECT_EQ(run.reporter.last_status(), "Error: there is no room in '" + utf8(out()) +
                                              "' for the decompressed input of '" + utf8(input) +
                                              "': 16.8 MB of it written, 1.0 MB free");
    EXPECT_EQ(output_files(), std::vector<std::string>{});
}

// The same for JSON Lines split as they come, whose runs of lines wait for the spool to hold
// them: the failed write ends the job, on one thread and on several, and nothing is left.
TEST_F(StreamedInputTest, AFailedWriteOfTheSpoolEndsAJsonLinesJob) {
    std::string lines;
    while (lines.size() < (std::size_t{16} << 20) + (std::size_t{300} << 10)) {
        lines += "{\"a\":\"" + std::string(1000, 'a') + "\"}\n";
    }
    const auto input = write_input(test::gzip_bytes(lines), "data.jsonl.gz");
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{8}}) {
        SCOPED_TRACE(jobs);
        room_looks = 0;
        set_volume_room_source(room_gone_after_first_look);
        SplitOptions options;
        options.input_format = SplitOptions::Format::json_lines;
        options.jobs = jobs;
        const JobRun run = run_split(input, out(), 1000000, options);
        set_volume_room_source(nullptr);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.reporter.last_status(), "Error: there is no room in '" + utf8(out()) +
                                                  "' for the decompressed input of '" +
                                                  utf8(input) +
                                                  "': 16.8 MB of it written, 1.0 MB free");
        EXPECT_EQ(output_files(), std::vector<std::string>{});
    }
}

// The room the files' volume has once the document is read: a test sets it, after the reading.
std::atomic<std::uint64_t> room_after_reading{0};
std::atomic<bool> reading_done{false};

VolumeRoom room_that_shrinks(const std::filesystem::path&) {
    VolumeRoom room;
    room.block_size = 4096;
    room.free_blocks = (reading_done ? room_after_reading.load() : std::uint64_t{1} << 40) / 4096;
    return room;
}

// The spool gives its room back behind the files, a window behind them: the room check counts
// that, and no more. On a real tmpfs: fault_injection_test.cpp.
TEST_F(StreamedInputTest, TheRoomCheckCountsWhatTheSpoolGivesBackAWindowBehind) {
    const std::string document = records_document(1000000); // about 11 MB
    const std::int64_t size = 10000;
    ASSERT_FALSE(run_split(write_input(document), out(), size).outcome.exception_Occured);
    std::uint64_t files_blocks = 0;
    for (const std::string& name : output_files()) {
        files_blocks += (output(name).size() + 4095) / 4096;
    }
    clear_output();
    const std::uint64_t files = files_blocks * 4096;
    ASSERT_GT(files, document.size() + (std::uint64_t{16} << 20));
    const auto input = write_input(test::gzip_bytes(document), "data.json.gz");
    SplitOptions options;
    options.input_read = [&](const InputProgress& progress) {
        reading_done = progress.decompressed == document.size();
    };
    set_volume_room_source(room_that_shrinks);
    struct Case {
        std::uint64_t room;
        bool fits;
    };
    // The files less the document is what they take at their most once the spool has given
    // back everything behind them; the window it gives back in (8 MiB) comes on top.
    for (const Case c : {Case{files - document.size() + (std::uint64_t{4} << 20), false},
                         Case{files - document.size() + (std::uint64_t{16} << 20), true}}) {
        SCOPED_TRACE(c.room);
        reading_done = false;
        room_after_reading = c.room;
        const JobRun run = run_split(input, out(), size, options);
        EXPECT_EQ(run.outcome.exception_Occured, !c.fits) << run.reporter.last_status();
        EXPECT_EQ(run.reporter.last_status().starts_with("Error: the segment files need "),
                  !c.fits);
        clear_output();
    }
    set_volume_room_source(nullptr);
}

TEST_F(StreamedInputTest, AStopWhileTheInputIsReadEndsTheJobWithNothingWritten) {
    const std::string document = records_document(400000);
    std::atomic<bool> stop{false};
    SplitOptions options;
    std::vector<std::uint64_t> told;
    // The stop comes at the first word of progress, while the stream is still being read.
    options.input_read = [&](const InputProgress& progress) {
        told.push_back(progress.decompressed);
        EXPECT_EQ(progress.size, std::filesystem::file_size(temp.path() / "in" / "data.json.gz"));
        stop = true;
    };
    SplitOutcome outcome;
    RecordingReporter reporter;
    split_json(write_input(test::gzip_bytes(document), "data.json.gz"), out(), 1000, options,
               reporter, outcome, &stop);
    EXPECT_TRUE(outcome.exception_Occured);
    EXPECT_EQ(reporter.last_status(), "Error: stopped before all segment files were written");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_LT(told[0], document.size());
    EXPECT_EQ(output_files(), std::vector<std::string>{});
}

TEST_F(StreamedInputTest, ProgressIsToldAsTheInputIsReadAndAtItsEnd) {
    const std::string document = records_document(1000000);
    const std::string packed = test::gzip_bytes(document);
    SplitOptions options;
    std::vector<InputProgress> told;
    options.input_read = [&](const InputProgress& progress) { told.push_back(progress); };
    const JobRun run = run_split(write_input(packed, "data.json.gz"), out(), 100000, options);
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    ASSERT_GE(told.size(), 3u);
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i].decompressed,
                  told[i - 1].decompressed + (i + 1 < told.size() ? 4u << 20 : 0u));
    }
    EXPECT_EQ(told.back().read, packed.size());
    EXPECT_EQ(told.back().decompressed, document.size());
    EXPECT_EQ(told.back().size, packed.size());
}

TEST_F(StreamedInputTest, ADryRunOfACompressedInputPlansAsThePlainFilesAndWritesNothing) {
    const std::string document = records_document(50);
    std::vector<std::string> planned_plain;
    std::vector<std::string> planned_packed;
    SplitOptions options;
    options.dry_run = true;
    options.planned_file = [&](const PlannedFile& file) {
        planned_plain.push_back(utf8(file.name) + " " + std::to_string(file.bytes));
    };
    ASSERT_FALSE(run_split(write_input(document), out(), 7, options).outcome.exception_Occured);
    options.planned_file = [&](const PlannedFile& file) {
        planned_packed.push_back(utf8(file.name) + " " + std::to_string(file.bytes));
    };
    // The output folder need not exist for a dry run.
    const JobRun run = run_split(write_input(test::gzip_bytes(document), "data.json.gz"),
                                 temp.path() / "missing", 7, options);
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(planned_packed, planned_plain);
    EXPECT_EQ(output_files(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST_F(StreamedInputTest, TheBaseNameIsTheOnesGivenOrAFileName) {
    SplitOptions options;
    options.base_name = "named";
    ASSERT_FALSE(run_split(write_input(test::gzip_bytes(records_document(3)), "data.json.gz"),
                           out(), 2, options)
                     .outcome.exception_Occured);
    EXPECT_EQ(output_files(),
              (std::vector<std::string>{"named_segment_1.json", "named_segment_2.json"}));
    for (const char* bad : {"", ".", "..", "a/b", "/abs"}) {
        SCOPED_TRACE(bad);
        options.base_name = bad;
        const JobRun run = run_split(write_input(records_document(3)), out(), 2, options);
        EXPECT_EQ(run.reporter.statuses(),
                  std::vector<std::string>{
                      "Error: the segment files' base name must be a file name without a folder, "
                      "got '" +
                      std::string(bad) + "'"});
    }
}

} // namespace
} // namespace tranchette::tests
