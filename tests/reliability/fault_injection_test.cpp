// Faults of the world around a job: a full disk, a name already taken, the output directory
// vanishing, the input changing or turning into something that is not a file. Each must end in
// one clear "Error: " line with exception_Occured set, the files written before the fault
// complete, and no temporary or incomplete file anywhere.
#include "split/src/folder/room_check.h"
#include "tests/reliability/reliability_support.h"

#include "tests/support/compressed_bytes.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
    return std::generic_category().message(error);
}

std::string record(int id, std::size_t text_size = 8) {
    return "{\"id\":" + std::to_string(id) + ",\"text\":\"" + std::string(text_size, 'r') + "\"}";
}

// Records whose texts have the given sizes, ids from 1.
std::vector<std::string> records_of(const std::vector<std::size_t>& text_sizes) {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < text_sizes.size(); ++i) {
        records.push_back(record(static_cast<int>(i) + 1, text_sizes[i]));
    }
    return records;
}

std::vector<std::string> six_records() {
    return records_of({8, 8, 8, 8, 8, 8});
}

std::vector<std::string> slice(const std::vector<std::string>& all, std::size_t begin,
                               std::size_t end) {
    return {all.begin() + static_cast<std::ptrdiff_t>(begin),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(end, all.size()))};
}

std::string segment_name(std::size_t k) {
    return "export_segment_" + std::to_string(k) + ".json";
}

// Two records of this text size make a file of over 1 MiB: files that large are formatted on two
// threads, each taking the next file when it is free, which the "pair" cases exercise.
constexpr std::size_t large = 600000;

class FaultInjection : public ::testing::Test {
protected:
    FaultInjection() { fs::create_directory(out); }

    std::string cannot_write(const std::string& name, int error) const {
        return "Error: cannot write '" + tests::utf8(out / name) + "': " + reason(error);
    }

    // `files` holds exactly segment files 1 to `count` of `records` cut in twos, each complete.
    static void expect_files(const std::vector<std::pair<std::string, std::string>>& files,
                             const std::vector<std::string>& records, std::size_t count) {
        ASSERT_EQ(files.size(), count) << "files left: " << [&] {
            std::string names;
            for (const auto& file : files) {
                names += " " + file.first;
            }
            return names;
        }();
        for (std::size_t k = 1; k <= count; ++k) {
            EXPECT_EQ(files[k - 1].first, segment_name(k));
            EXPECT_TRUE(
                same_json(files[k - 1].second, collection(slice(records, 2 * (k - 1), 2 * k))))
                << segment_name(k);
        }
    }

    void expect_files(const std::vector<std::string>& records, std::size_t count) const {
        JobRun seen;
        collect_files(seen, out);
        expect_files(seen.files, records, count);
    }

    tests::TempDir dir;
    fs::path input = dir / "export.json";
    fs::path out = dir / "out";
};

// A fault at segment file `failing` (records cut in twos): the files before it stay complete,
// nothing else is left.
struct WriteFaultCase {
    const char* name;
    std::vector<std::size_t> text_sizes;
    std::uint64_t limit; // bytes: the file size limit, or the size of the file system
    std::size_t failing;
};

// Test names and failure messages show the case by its name.
void PrintTo(const WriteFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FileSizeLimit : public FaultInjection,
                      public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(FileSizeLimit, StopsAFileMidWay) {
    const auto records = records_of(GetParam().text_sizes);
    tests::write_file(input, collection(records));

    const ChildResult child =
        run_in_child([&] { return encode(run_split(input, out, 2)); },
                     {.max_file_size = GetParam().limit, .alarm_seconds = 300});

    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    EXPECT_TRUE(failed_with(run, cannot_write(segment_name(GetParam().failing), EFBIG)));
    EXPECT_EQ(run.progress_events, static_cast<std::int64_t>(GetParam().failing - 1));
    expect_files(records, GetParam().failing - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    ::testing::Values(
        WriteFaultCase{"SmallFiles", {8, 8, 8, 8, 300000, 8}, 65536, 3},
        WriteFaultCase{"SecondOfALargePair", {large, large, 3000000, large}, 2 << 20, 2},
        WriteFaultCase{"FirstOfALargePair",
                       {large, large, large, large, 3000000, large, large, large},
                       2 << 20,
                       3},
        // Files after the failing one may be formatted by then: none may stay.
        WriteFaultCase{"AmongManyLargeFiles",
                       {large, large, large,   large, large, large, large, large, large, large,
                        large, large, 3000000, large, large, large, large, large, large, large},
                       2 << 20,
                       7}),
    [](const auto& info) { return std::string(info.param.name); });

// A small tmpfs over the output directory, mounted in a mount namespace of the child's own (so
// nothing leaks if the test dies). Throws ChildSkip where mounting is not allowed.
void mount_tmpfs(const fs::path& dir, std::uint64_t size) {
    const std::string options = "size=" + std::to_string(size);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tranchette-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        throw ChildSkip{"cannot mount a tmpfs here: " + reason(errno)};
    }
}

// Takes every free byte of the file system that holds `path`.
void fill_up(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(64 << 10, 'x');
    for (std::size_t size = block.size(); fd >= 0 && size > 0;) {
        if (::write(fd, block.data(), size) < 0) {
            size /= 2; // the last blocks of the file system may take less than a whole block
        }
    }
    ::close(fd);
}

struct FullDiskCase {
    const char* name;
    std::vector<std::size_t> text_sizes;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullFileSystem : public FaultInjection, public ::testing::WithParamInterface<FullDiskCase> {};

// The volume has room when the job starts, and another program takes it while the job runs (at
// the first file reported): the job ends naming the file it could not write, every file before
// it is complete and no temporary file is left.
TEST_P(FullFileSystem, FillsUpWhileTheJobRuns) {
    const auto records = records_of(GetParam().text_sizes);
    tests::write_file(input, collection(records));
    const std::uint64_t room = 2 * fs::file_size(input) + (4 << 20);

    const ChildResult child = run_in_child([&] {
        mount_tmpfs(out, room);
        // The job starts as where the system cannot tell the free space: 20,000 small files
        // fill a 4 KB block each, more than this tmpfs holds, which the room check refuses.
        set_volume_room_source([](const fs::path&) { return VolumeRoom{}; });
        const fs::path filler = out / "filler";
        HookedReporter reporter;
        reporter.on_event = [&](const std::string&, double) {
            if (!fs::exists(filler)) {
                fill_up(filler);
            }
        };
        // Two threads: with more, every file may be formatted before the disk fills.
        JobRun run = run_split(input, out, 2, reporter, nullptr, 2);
        fs::remove(filler);
        collect_files(run, out);
        return encode(run);
    });

    if (child.exited && child.exit_code == child_skip_code) {
        GTEST_SKIP() << child.output;
    }
    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    const auto written = static_cast<std::size_t>(run.progress_events);
    ASSERT_GE(written, 1u);
    ASSERT_LT(2 * written, records.size()) << "the job never met the full disk";
    EXPECT_TRUE(failed_with(run, cannot_write(segment_name(written + 1), ENOSPC)));
    ASSERT_EQ(run.files.size(), written);
    for (const auto& [name, text] : run.files) {
        const std::size_t k = std::stoul(name.substr(std::string("export_segment_").size()));
        EXPECT_TRUE(same_json(text, collection(slice(records, 2 * (k - 1), 2 * k)))) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullFileSystem,
    ::testing::Values(FullDiskCase{"ManySmallFiles", std::vector<std::size_t>(40000, 8)},
                      FullDiskCase{"LargePairs", std::vector<std::size_t>(40, 3 << 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// A volume without room for the segment files refuses the job before it writes anything: a
// document of 20 KB nested 10,000 deep would write about 400 MB.
TEST_F(FaultInjection, NoRoomForTheSegmentFilesIsRefusedBeforeTheFirstFile) {
    const std::size_t depth = 10000 - 3;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    tests::write_file(input, collection({deep, deep}));
    JobRun full = run_split(input, out, 1);
    ASSERT_FALSE(full.failed);
    std::uint64_t needed = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        needed += fs::file_size(entry.path());
        fs::remove(entry.path());
    }
    ASSERT_GT(needed, std::uint64_t{300} << 20);

    const ChildResult child = run_in_child([&] {
        mount_tmpfs(out, 1 << 20);
        const fs::space_info space = fs::space(out);
        JobRun run = run_split(input, out, 1);
        collect_files(run, out);
        return std::to_string(space.available) + "\n" + encode(run);
    });

    if (child.exited && child.exit_code == child_skip_code) {
        GTEST_SKIP() << child.output;
    }
    ASSERT_TRUE(child.ok()) << child.describe();
    const std::size_t line_end = child.output.find('\n');
    const std::uint64_t free = std::stoull(child.output.substr(0, line_end));
    const JobRun run = decode(child.output.substr(line_end + 1));
    EXPECT_TRUE(failed_with(run, "Error: the segment files need " + size_text(needed) +
                                     " but only " + size_text(free) + " are free in '" +
                                     tests::utf8(out) + "'"));
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(size_text(free), "1.0 MB");
}

// A compressed input whose document is larger than the volume can take: the spool stops before
// the volume is full, and the volume holds nothing of the job's once it has ended.
TEST_F(FaultInjection, TheSpoolOfACompressedInputStopsBeforeTheVolumeIsFull) {
    std::vector<std::string> records(400000, R"({"text":"a few words of text"})");
    const std::string document = collection(records); // about 12 MB
    const fs::path packed = input.parent_path() / "export.json.gz";
    tests::write_file(packed, test::gzip_bytes(document));

    const ChildResult child = run_in_child([&] {
        mount_tmpfs(out, std::uint64_t{24} << 20); // the spool may take 8 MiB of it
        JobRun run = run_split(packed, out, 1000);
        collect_files(run, out);
        return std::to_string(fs::space(out).available) + "\n" + encode(run);
    });

    if (child.exited && child.exit_code == child_skip_code) {
        GTEST_SKIP() << child.output;
    }
    ASSERT_TRUE(child.ok()) << child.describe();
    const std::size_t line_end = child.output.find('\n');
    const JobRun run = decode(child.output.substr(line_end + 1));
    const std::string expected = "Error: there is no room in '" + tests::utf8(out) +
                                 "' for the decompressed input of '" + tests::utf8(packed) + "': ";
    ASSERT_TRUE(run.failed);
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.back().substr(0, expected.size()), expected) << run.statuses.back();
    EXPECT_TRUE(run.files.empty());
    // Everything the spool took is free again.
    EXPECT_EQ(std::stoull(child.output.substr(0, line_end)), std::uint64_t{24} << 20);
}

// Splits `document` from a plain file, then from its gzip named `packed_name` on a tmpfs of
// room_for(what the plain job's files take) bytes: the same files, byte for byte.
void expect_the_same_files_in(const std::string& document, const fs::path& input,
                              const fs::path& out, const char* packed_name,
                              const SplitOptions& options,
                              const std::function<std::uint64_t(std::uint64_t)>& room_for) {
    const fs::path packed = input.parent_path() / packed_name;
    tests::write_file(packed, test::gzip_bytes(document));
    const fs::path plain_out = input.parent_path() / "plain";
    fs::create_directory(plain_out);
    tests::write_file(input, document);
    HookedReporter reporter;
    ASSERT_FALSE(run_split(input, plain_out, 1000, options, reporter).failed);
    std::uint64_t files_room = 0;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& entry : fs::directory_iterator(plain_out)) {
        files_room += (fs::file_size(entry.path()) + 4095) / 4096 * 4096;
        expected.emplace_back(entry.path().filename().string(), tests::read_file(entry.path()));
    }
    std::sort(expected.begin(), expected.end());
    const std::uint64_t room = room_for(files_room);

    const ChildResult child = run_in_child([&] {
        mount_tmpfs(out, room);
        HookedReporter child_reporter;
        JobRun run = run_split(packed, out, 1000, options, child_reporter);
        collect_files(run, out);
        return encode(run);
    });

    if (child.exited && child.exit_code == child_skip_code) {
        GTEST_SKIP() << child.output;
    }
    ASSERT_TRUE(child.ok()) << child.describe();
    JobRun run = decode(child.output);
    ASSERT_FALSE(run.failed) << run.statuses.back();
    std::sort(run.files.begin(), run.files.end());
    EXPECT_EQ(run.files.size(), expected.size());
    EXPECT_TRUE(run.files == expected);
}

// The spool gives its room back behind the files as they are written: a volume with room for
// the files and a window more, but not for the document beside them, takes the job. (Too
// little room for the files to come as the document is read: they are written after it.)
TEST_F(FaultInjection, TheSpoolGivesItsRoomBackBehindTheFiles) {
    std::vector<std::string> records(400000, R"({"text":"a few words of text"})");
    const std::string document = collection(records); // about 12 MB
    expect_the_same_files_in(document, input, out, "export.json.gz", {},
                             [&document](std::uint64_t files_room) {
                                 // Less than the document and its files take together, by
                                 // about half the document.
                                 const std::uint64_t room =
                                     files_room + (document.size() + (std::uint64_t{9} << 20)) / 2;
                                 EXPECT_LT(room, files_room + document.size());
                                 return room;
                             });
}

// JSON Lines split as they come: the spool gives its room back behind the files as they are
// written, pretty-printed as arrays (the general split's files).
TEST_F(FaultInjection, TheFollowedSpoolGivesItsRoomBackBehindTheFiles) {
    std::string lines;
    while (lines.size() < (std::size_t{40} << 20)) {
        lines += R"({"text":"a few words of text"})"
                 "\n";
    }
    SplitOptions options;
    options.input_format = SplitOptions::Format::json_lines;
    options.format = SplitOptions::Format::json;
    expect_the_same_files_in(
        lines, input, out, "export.jsonl.gz", options, [&lines](std::uint64_t files_room) {
            // The files, the reserve the job keeps free, and two fifths of
            // the document: the spool holds what the reading is ahead of
            // the files (up to 32 runs of lines and the decoder's pieces),
            // not the whole document.
            return files_room + (std::uint64_t{16} << 20) + lines.size() * 2 / 5;
        });
}

class SegmentNameTakenByADirectory : public FaultInjection,
                                     public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(SegmentNameTakenByADirectory, IsLeftAlone) {
    const auto records = records_of(GetParam().text_sizes);
    tests::write_file(input, collection(records));
    const std::string taken = segment_name(GetParam().failing);
    fs::create_directory(out / taken);
    tests::write_file(out / taken / "keep.txt", "kept");

    const JobRun run = run_split(input, out, 2);

    EXPECT_TRUE(failed_with(run, cannot_write(taken, EISDIR)));
    EXPECT_EQ(names_in(out / taken), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(tests::read_file(out / taken / "keep.txt"), "kept");
    fs::remove_all(out / taken);
    expect_files(records, GetParam().failing - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentNameTakenByADirectory,
    ::testing::Values(
        WriteFaultCase{"SmallFiles", {8, 8, 8, 8, 8, 8}, 0, 2},
        WriteFaultCase{"SecondOfALargePair", {large, large, large, large, large, large}, 0, 2},
        WriteFaultCase{"FirstOfALargePair", {large, large, large, large, large, large}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct VanishingOutputCase {
    const char* name;
    bool replaced_by_file; // otherwise simply removed
    int error;
    std::size_t text_size; // of every record
};

// Test names and failure messages show the case by its name.
void PrintTo(const VanishingOutputCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputDirectoryVanishes : public FaultInjection,
                                public ::testing::WithParamInterface<VanishingOutputCase> {};

TEST_P(OutputDirectoryVanishes, AfterTheFirstFile) {
    const std::size_t size = GetParam().text_size;
    const auto records = records_of({size, size, size, size, size, size});
    tests::write_file(input, collection(records));
    HookedReporter reporter;
    bool done = false;
    reporter.on_event = [&](const std::string&, double) {
        if (!done) {
            done = true;
            fs::remove_all(out);
            if (GetParam().replaced_by_file) {
                tests::write_file(out, "not a directory");
            }
        }
    };

    const JobRun run = run_split(input, out, 2, reporter);

    // The folder held is no longer the one its path leads to: the job ends before the next
    // rename.
    EXPECT_TRUE(failed_with(run, "Error: the output folder '" + tests::utf8(out) +
                                     "' was moved, removed or replaced while the job ran"));
    EXPECT_EQ(run.progress_events, 1);
    // Nothing was left beside the input, in particular no temporary file.
    const std::vector<std::string> left = GetParam().replaced_by_file
                                              ? std::vector<std::string>{"export.json", "out"}
                                              : std::vector<std::string>{"export.json"};
    EXPECT_EQ(names_in(dir.path()), left);
    EXPECT_EQ(fs::is_directory(out), false);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputDirectoryVanishes,
                         ::testing::Values(VanishingOutputCase{"Removed", false, ENOENT, 8},
                                           VanishingOutputCase{"ReplacedByAFile", true, ENOTDIR, 8},
                                           VanishingOutputCase{"RemovedInALargePair", false, ENOENT,
                                                               large}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultInjection, SegmentNamesAsLongAsTheFileSystemAllows) {
    // Segment file names up to the longest a name in the output directory may be; the temporary
    // name a file is written under first (22 characters longer, or a short form of its own) must
    // not stand in the way. The lengths bracket the point where the long temporary name stops
    // fitting.
    const long name_max = pathconf(out.c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 40);
    const auto longest = static_cast<std::size_t>(name_max);
    for (const std::size_t length : {longest - 22, longest - 21, longest}) {
        SCOPED_TRACE(length);
        fs::remove_all(out);
        fs::create_directory(out);
        const std::string base(length - 15, 'n'); // "_segment_1.json"
        input = dir / (base + ".json");
        const std::vector<std::string> records{record(1), record(2), record(3)};
        tests::write_file(input, collection(records));

        const JobRun run = run_split(input, out, 2);

        ASSERT_TRUE(succeeded(run));
        const std::vector<std::string> expected{base + "_segment_1.json", base + "_segment_2.json"};
        ASSERT_EQ(names_in(out), expected);
        EXPECT_TRUE(
            same_json(tests::read_file(out / expected[0]), collection(slice(records, 0, 2))));
        EXPECT_TRUE(
            same_json(tests::read_file(out / expected[1]), collection(slice(records, 2, 3))));
    }
}

struct StopCase {
    const char* name;
    std::size_t text_size; // of every record
};

// Test names and failure messages show the case by its name.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopRequested : public FaultInjection, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequested, AfterTheFirstFile) {
    // Set from the first file's progress event. With large files up to three more may already
    // be formatting then; they may still be completed, but nothing after them.
    const std::size_t size = GetParam().text_size;
    const auto records = records_of({size, size, size, size, size, size, size, size});
    tests::write_file(input, collection(records));
    HookedReporter reporter;
    std::atomic<bool> stop{false};
    reporter.on_event = [&](const std::string&, double) { stop = true; };

    const JobRun run = run_split(input, out, 2, reporter, &stop);

    EXPECT_TRUE(failed_with(run, "Error: stopped before all segment files were written"));
    JobRun seen;
    collect_files(seen, out);
    EXPECT_GE(seen.files.size(), 1u);
    EXPECT_LE(seen.files.size(), size == large ? 4u : 1u);
    EXPECT_EQ(run.progress_events, static_cast<std::int64_t>(seen.files.size()));
    expect_files(seen.files, records, seen.files.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopRequested,
                         ::testing::Values(StopCase{"SmallFiles", 8},
                                           StopCase{"LargePairs", large}),
                         [](const auto& info) { return std::string(info.param.name); });

// What becomes of the input between the window's check and the job's read. The hook runs on
// "Opening JSON...", which the job sends just before it opens the input.
struct InputAtReadTimeCase {
    const char* name;
    enum class Change { deleted, directory, fifo } change;
    std::string (*expected)(const std::string& input_text);
};

// Test names and failure messages show the case by its name.
void PrintTo(const InputAtReadTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class InputAtReadTime : public FaultInjection,
                        public ::testing::WithParamInterface<InputAtReadTimeCase> {};

TEST_P(InputAtReadTime, EndsWithOneErrorAndNoFile) {
    tests::write_file(input, collection(six_records()));
    const ChildResult child = run_in_child(
        [&] {
            HookedReporter reporter;
            std::thread writer;
            reporter.on_status = [&](const std::string& text) {
                if (!text.starts_with("Opening JSON")) {
                    return;
                }
                fs::remove(input);
                switch (GetParam().change) {
                case InputAtReadTimeCase::Change::deleted:
                    break;
                case InputAtReadTimeCase::Change::directory:
                    fs::create_directory(input);
                    break;
                case InputAtReadTimeCase::Change::fifo:
                    if (mkfifo(input.c_str(), 0600) != 0) {
                        throw std::system_error(errno, std::generic_category(), "mkfifo");
                    }
                    // A writer that comes and goes without a byte: the job reads the FIFO as
                    // a stream, to its end.
                    writer = std::thread([this] {
                        const int fd = ::open(input.c_str(), O_WRONLY);
                        if (fd >= 0) {
                            ::close(fd);
                        }
                    });
                    break;
                }
            };
            const JobRun run = run_split(input, out, 2, reporter);
            if (writer.joinable()) {
                writer.join();
            }
            return encode(run);
        },
        // A job that waits for a writer on the FIFO would never end: the alarm ends it.
        {.max_file_size = std::nullopt, .alarm_seconds = 20});

    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    EXPECT_TRUE(failed_with(run, GetParam().expected(tests::utf8(input))));
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputAtReadTime,
    ::testing::Values(InputAtReadTimeCase{"Deleted", InputAtReadTimeCase::Change::deleted,
                                          [](const std::string& path) {
                                              return "Error: cannot open '" + path +
                                                     "': " + reason(ENOENT);
                                          }},
                      InputAtReadTimeCase{
                          "BecameADirectory", InputAtReadTimeCase::Change::directory,
                          [](const std::string& path) {
                              return "Error: cannot read '" + path + "': not a regular file";
                          }},
                      InputAtReadTimeCase{"BecameAFifo", InputAtReadTimeCase::Change::fifo,
                                          [](const std::string& path) {
                                              return "Error: '" + path + "' is empty";
                                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultInjection, DeviceAsInputIsReadAsAStream) {
    const JobRun run = run_split("/dev/null", out, 2);
    EXPECT_TRUE(failed_with(run, "Error: '/dev/null' is empty"));
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
}

TEST_F(FaultInjection, InputReplacedBeforeTheReadIsSplitAsFound) {
    // Another complete document renamed over the input just before it is opened: the job splits
    // what it finds, all of it.
    tests::write_file(input, collection(six_records()));
    const std::vector<std::string> replacement{record(10), record(20), record(30)};
    tests::write_file(dir / "replacement.json", collection(replacement));
    HookedReporter reporter;
    reporter.on_status = [&](const std::string& text) {
        if (text.starts_with("Opening JSON")) {
            fs::rename(dir / "replacement.json", input);
        }
    };

    const JobRun run = run_split(input, out, 2, reporter);

    ASSERT_TRUE(succeeded(run));
    EXPECT_EQ(names_in(out),
              (std::vector<std::string>{"export_segment_1.json", "export_segment_2.json"}));
    EXPECT_TRUE(same_json(tests::read_file(out / "export_segment_1.json"),
                          collection(slice(replacement, 0, 2))));
    EXPECT_TRUE(same_json(tests::read_file(out / "export_segment_2.json"),
                          collection(slice(replacement, 2, 3))));
}

// What may happen to the input file, but not to its bytes, while the job runs. Deleting,
// linking or replacing the file leaves the mapped document as it was, and the job goes on.
// Renaming it or changing its permissions moves its status change time as a rewrite that sets
// the modification time back would, so the job stops before the next file with one clear line
// rather than risk writing bytes it did not validate.
struct InputTouchedCase {
    const char* name;
    void (*touch)(const fs::path& input);
    bool stops_the_job = false;
    std::size_t text_size = 8;    // of every record; `large` puts both threads to work
    bool before_any_file = false; // touched as segmenting begins, not after the first file
};

void PrintTo(const InputTouchedCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTouchedWhileTheJobRuns : public FaultInjection,
                                    public ::testing::WithParamInterface<InputTouchedCase> {};

TEST_P(InputTouchedWhileTheJobRuns, ChangesNoSegmentFile) {
    const std::size_t size = GetParam().text_size;
    const auto records = records_of({size, size, size, size, size, size});
    tests::write_file(input, collection(records));
    HookedReporter reporter;
    bool done = false;
    const auto touch_once = [&] {
        if (!done) {
            done = true;
            GetParam().touch(input);
        }
    };
    if (GetParam().before_any_file) {
        reporter.on_status = [&](const std::string& text) {
            if (text.starts_with("Segmenting")) {
                touch_once();
            }
        };
    } else {
        reporter.on_event = [&](const std::string&, double) { touch_once(); };
    }

    const JobRun run = run_split(input, out, 2, reporter);

    if (GetParam().stops_the_job) {
        EXPECT_TRUE(failed_with(run, "Error: '" + tests::utf8(input) +
                                         "' changed while it was being split"));
        expect_files(records, GetParam().before_any_file ? 0 : 1);
    } else {
        ASSERT_TRUE(succeeded(run));
        expect_files(records, 3);
    }
}

void rename_input(const fs::path& input) {
    fs::rename(input, input.parent_path() / "renamed.json");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTouchedWhileTheJobRuns,
    ::testing::Values(
        InputTouchedCase{"Deleted", [](const fs::path& input) { fs::remove(input); }},
        InputTouchedCase{"Renamed", rename_input, true},
        // Files formatted side by side are committed one after the other, each only if the
        // input is as read.
        InputTouchedCase{"RenamedBeforeALargePair", rename_input, true, large, true},
        InputTouchedCase{"RenamedBetweenTheFilesOfALargePair", rename_input, true, large},
        InputTouchedCase{
            "PermissionsChanged",
            [](const fs::path& input) { fs::permissions(input, fs::perms::owner_read); }, true},
        InputTouchedCase{"LinkedUnderAnotherName",
                         [](const fs::path& input) {
                             fs::create_hard_link(input, input.parent_path() / "link.json");
                         }},
        InputTouchedCase{"ReplacedByAnotherFile",
                         [](const fs::path& input) {
                             tests::write_file(input.parent_path() / "other.json", "{}");
                             fs::rename(input.parent_path() / "other.json", input);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program rewriting the input in place while the job writes segment files, as a copy
// over the same name does: the job must neither crash nor write anything but the document it
// read. Run in a child, since the fault shows as a signal.
struct RewrittenInPlaceCase {
    const char* name;
    bool truncate;      // otherwise the same number of bytes is overwritten
    bool keep_mod_time; // the writer sets the old modification time again, as rsync does
};

// Test names and failure messages show the case by its name.
void PrintTo(const RewrittenInPlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class InputRewrittenInPlace : public FaultInjection,
                              public ::testing::WithParamInterface<RewrittenInPlaceCase> {};

TEST_P(InputRewrittenInPlace, WhileTheJobRuns) {
    std::vector<std::string> records;
    for (int id = 0; id < 20000; ++id) {
        records.push_back(record(id, 40));
    }
    const std::string document = collection(records);
    tests::write_file(input, document);

    // The alarm and the file size limit bound a job that loses its way in the changed bytes.
    const ChildResult child = run_in_child(
        [&] {
            HookedReporter reporter;
            bool done = false;
            reporter.on_event = [&](const std::string&, double) {
                if (done) {
                    return;
                }
                done = true;
                struct stat before {};
                stat(input.c_str(), &before);
                const int fd = open(input.c_str(), O_WRONLY | (GetParam().truncate ? O_TRUNC : 0));
                const std::string text =
                    GetParam().truncate ? std::string("{}") : std::string(document.size(), '"');
                if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
                    throw std::system_error(errno, std::generic_category(), "rewrite the input");
                }
                if (GetParam().keep_mod_time) {
                    const timespec times[2] = {before.st_atim, before.st_mtim};
                    futimens(fd, times);
                }
                close(fd);
            };
            JobRun run = run_split(input, out, 1000, reporter);
            return encode(run);
        },
        {.max_file_size = 256 * 1024 * 1024, .alarm_seconds = 60});

    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    // Either the whole document as read, or one error line saying the input changed (not a
    // failed write: the segment files here are 70 KB each); every file present is complete.
    if (!succeeded(run)) {
        EXPECT_TRUE(run.statuses.back().starts_with("Error: ")) << run.statuses.back();
        EXPECT_FALSE(run.statuses.back().starts_with("Error: cannot write")) << run.statuses.back();
    }
    std::vector<std::string> expected_names;
    for (std::size_t k = 0; k < 20; ++k) {
        const std::string name = "export_segment_" + std::to_string(k + 1) + ".json";
        if (fs::exists(out / name)) {
            expected_names.push_back(name);
            EXPECT_TRUE(same_json(tests::read_file(out / name),
                                  collection(slice(records, k * 1000, (k + 1) * 1000))))
                << name;
        } else {
            EXPECT_TRUE(run.failed) << name << " is missing after a successful job";
        }
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names_in(out), expected_names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputRewrittenInPlace,
    ::testing::Values(RewrittenInPlaceCase{"Truncated", true, false},
                      RewrittenInPlaceCase{"OverwrittenSameSize", false, false},
                      RewrittenInPlaceCase{"OverwrittenSameSizeAndTime", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::reliability
