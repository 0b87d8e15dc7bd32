// Compressed segment files: each one gzip member or one zstd frame that decompresses to exactly
// the file the job writes uncompressed, in every mode and on one thread or several; the levels
// and combinations the job refuses; what the room check counts of them; and a file that cannot
// be written in full, which leaves nothing under its name.
#include "tests/split/split_fixture.h"

#include "split/src/folder/room_check.h"
#include "split/src/write/compressed_output.h"
#include "split/src/write/formatting_queue.h"

#include <zlib.h>
#ifndef TRANCHETTE_NO_ZSTD
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader
#include <zstd.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tranchette::tests {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

Files files_of(const fs::path& dir) {
    Files files;
    for (const std::string& name : list_dir(dir)) {
        files[name] = read_file(dir / path_from_utf8(name));
    }
    return files;
}

// The text of `bytes` when they are exactly one gzip member, nothing otherwise.
std::optional<std::string> one_gzip_member(const std::string& bytes) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) {
        return std::nullopt;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string text;
    char piece[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        text.append(piece, sizeof piece - z.avail_out);
    }
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? std::optional(text) : std::nullopt;
}

// The text of `bytes` when they are exactly one zstd frame with a content checksum.
std::optional<std::string> one_zstd_frame(const std::string& bytes) {
#ifdef TRANCHETTE_NO_ZSTD
    (void)bytes;
    return std::nullopt;
#else
    // The frame header descriptor's bit 2 says the frame ends in a checksum.
    if (bytes.size() < 5 || (static_cast<unsigned char>(bytes[4]) & 0x04) == 0 ||
        ZSTD_findFrameCompressedSize(bytes.data(), bytes.size()) != bytes.size()) {
        return std::nullopt;
    }
    ZSTD_DCtx* z = ZSTD_createDCtx();
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::string text;
    char piece[65536];
    std::size_t left = 1;
    while (left != 0 && !ZSTD_isError(left)) {
        ZSTD_outBuffer out{piece, sizeof piece, 0};
        left = ZSTD_decompressStream(z, &out, &in);
        text.append(piece, out.pos);
        if (out.pos == 0 && in.pos == in.size && left != 0) {
            break; // cut short
        }
    }
    ZSTD_freeDCtx(z);
    return left == 0 ? std::optional(text) : std::nullopt;
#endif
}

std::optional<std::string> decompressed(SegmentCompression kind, const std::string& bytes) {
    return kind == SegmentCompression::gzip ? one_gzip_member(bytes) : one_zstd_frame(bytes);
}

std::string suffix_of(SegmentCompression kind) {
    return kind == SegmentCompression::gzip ? ".gz" : ".zst";
}

// Records of `text_size` bytes each: above 1 MiB a file, each file starts a helper.
std::string large_records(int count, std::size_t text_size) {
    std::string text = R"({"@odata.context":"c","value":[)";
    for (int k = 0; k < count; ++k) {
        text += k > 0 ? ",\n{\"id\":" : "{\"id\":";
        text += std::to_string(k) + R"(,"text":")";
        text.append(text_size, static_cast<char>('a' + k % 26));
        text += "\"}";
    }
    return text + "]}";
}

struct CompressedCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    std::optional<std::string> path = std::nullopt;
    bool lines_input = false;
    bool lines_output = false;
};

const std::vector<CompressedCase>& compressed_cases() {
    static const std::vector<CompressedCase> cases = {
        {"record mode, many small files", records_document(300), 7},
        {"record mode, large files on helpers", large_records(6, 1100000), 1},
        {"media mode", media_document({3, 1, 5, 0, 2}), 2},
        {"a general split", R"({"a":{"items":[1,2,[3,{"x":4}],5,6]},"b":[7]})", 2, "/a/items"},
        {"JSON Lines input", "{\"n\":1}\n[2,3]\n\"four\"\n{\"n\":5}\n", 3, std::nullopt, true,
         true},
        {"JSON Lines from records", records_document(50), 20, std::nullopt, false, true},
    };
    return cases;
}

Files split_files(const CompressedCase& c, const fs::path& dir, SplitOptions::Compression compress,
                  unsigned jobs) {
    const fs::path input = dir / "data.json";
    write_file(input, c.document);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    SplitOptions options;
    options.path = c.path;
    options.jobs = jobs;
    options.compress = compress;
    if (c.lines_input) {
        options.input_format = SplitOptions::Format::json_lines;
    }
    if (c.lines_output) {
        options.format = SplitOptions::Format::json_lines;
    }
    const JobRun run = run_split(input, out, c.segment_size, options);
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    return files_of(out);
}

std::vector<SplitOptions::Compression> compressions() {
    std::vector<SplitOptions::Compression> all = {{SegmentCompression::gzip, 0}};
    if (zstd_written()) {
        all.push_back({SegmentCompression::zstd, 0});
    }
    return all;
}

// Each compressed file is one member or frame, named with the suffix, and holds exactly the
// bytes of the uncompressed job's file, whatever the threads.
TEST(CompressedOutput, EachFileDecompressesToTheUncompressedJobsFile) {
    for (const CompressedCase& c : compressed_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Files plain = split_files(c, dir.path(), {}, 1);
        ASSERT_FALSE(plain.empty());
        for (const SplitOptions::Compression compression : compressions()) {
            for (const unsigned jobs : {1u, 4u}) {
                SCOPED_TRACE(suffix_of(compression.kind) + " on " + std::to_string(jobs));
                const Files compressed = split_files(c, dir.path(), compression, jobs);
                ASSERT_EQ(compressed.size(), plain.size());
                for (const auto& [name, text] : plain) {
                    const auto file = compressed.find(name + suffix_of(compression.kind));
                    ASSERT_NE(file, compressed.end()) << name;
                    EXPECT_TRUE(decompressed(compression.kind, file->second) == text) << name;
                }
            }
        }
    }
}

// Every level the job takes gives the same text; the largest and smallest too.
TEST(CompressedOutput, EveryLevelGivesTheSameText) {
    const CompressedCase c{"records", records_document(40), 15};
    TempDir dir;
    const Files plain = split_files(c, dir.path(), {}, 1);
    std::vector<SplitOptions::Compression> levels = {{SegmentCompression::gzip, 1},
                                                     {SegmentCompression::gzip, 9}};
    if (zstd_written()) {
        levels.push_back({SegmentCompression::zstd, 1});
        levels.push_back({SegmentCompression::zstd, 19});
    }
    for (const SplitOptions::Compression compression : levels) {
        SCOPED_TRACE(suffix_of(compression.kind) + std::to_string(compression.level));
        const Files compressed = split_files(c, dir.path(), compression, 2);
        ASSERT_EQ(compressed.size(), plain.size());
        for (const auto& [name, text] : plain) {
            EXPECT_TRUE(decompressed(compression.kind,
                                     compressed.at(name + suffix_of(compression.kind))) == text);
        }
    }
}

std::atomic<std::size_t> most_helpers{0};
void count_helpers(std::size_t helpers) {
    most_helpers = std::max<std::size_t>(most_helpers, helpers);
}

// Compressing, a job of N threads compresses on N helpers, and its own thread commits; on one
// thread it compresses alone.
TEST(CompressedOutput, AsManyHelpersCompressAsTheThreadsAsked) {
    const CompressedCase c{"large files", large_records(12, 1100000), 1};
    set_helper_started_hook(count_helpers);
    for (const auto& [jobs, helpers] :
         {std::pair<unsigned, std::size_t>{1, 0}, {2, 2}, {3, 3}, {8, 8}}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        most_helpers = 0;
        EXPECT_EQ(split_files(c, dir.path(), {SegmentCompression::gzip, 1}, jobs).size(), 12u);
        EXPECT_EQ(most_helpers, helpers);
    }
    set_helper_started_hook(nullptr);
}

// Level 0 is the kind's default: gzip 6, zstd 3; a level given stays.
TEST(CompressedOutput, DefaultLevels) {
    EXPECT_EQ(compression_level({SegmentCompression::gzip, 0}), 6);
    EXPECT_EQ(compression_level({SegmentCompression::zstd, 0}), 3);
    EXPECT_EQ(compression_level({SegmentCompression::gzip, 2}), 2);
    EXPECT_EQ(compression_level({SegmentCompression::zstd, 19}), 19);
}

#ifndef TRANCHETTE_NO_ZSTD
// Level 19 takes a window of 8 MiB of its own; the job's files keep to 2 MiB, which is what
// their decoder needs too.
TEST(CompressedOutput, ZstdFramesKeepTheirWindowTo2MiB) {
    const CompressedCase c{"two large records", large_records(2, 1500000), 2};
    TempDir dir;
    const Files files = split_files(c, dir.path(), {SegmentCompression::zstd, 19}, 1);
    ASSERT_EQ(files.size(), 1u);
    const std::string& frame = files.begin()->second;
    ZSTD_frameHeader header{};
    ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
    EXPECT_EQ(header.windowSize, std::uint64_t{2} << 20);
}
#endif

// A request the job cannot honour ends before the input is read, with no file.
TEST_F(SplitJobTest, RefusesLevelsOutOfRangeAndASizeLimit) {
    const struct {
        SplitOptions::Compression compression;
        std::uint64_t max_bytes;
        std::string error;
    } cases[] = {
        {{SegmentCompression::gzip, 10},
         0,
         "Error: the compression level 10 is not one gzip takes (1 to 9)"},
        {{SegmentCompression::gzip, -1},
         0,
         "Error: the compression level -1 is not one gzip takes (1 to 9)"},
        {{SegmentCompression::zstd, 20},
         0,
         zstd_written() ? "Error: the compression level 20 is not one zstd takes (1 to 19)"
                        : "Error: this build does not write zstd; use gzip"},
        {{SegmentCompression::gzip, 0},
         1000000,
         "Error: a size limit does not go with compressed segment files: their compressed sizes "
         "are known only once written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        SplitOptions options;
        options.compress = c.compression;
        options.max_bytes = c.max_bytes;
        const JobRun run = run_split(write_input(records_document(3)), out(), 1, options);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.reporter.last_status(), c.error);
        EXPECT_TRUE(output_files().empty());
    }
}

// A dry run names the compressed files and gives their sizes before compression.
TEST_F(SplitJobTest, DryRunNamesCompressedFilesWithTheirSizesBeforeCompression) {
    const fs::path input = write_input(records_document(5));
    ASSERT_FALSE(run_split(input, out(), 2).outcome.exception_Occured);
    const Files plain = files_of(out());
    fs::remove_all(out());
    SplitOptions options;
    options.dry_run = true;
    options.compress = {SegmentCompression::gzip, 0};
    std::vector<PlannedFile> planned;
    options.planned_file = [&](const PlannedFile& file) { planned.push_back(file); };
    ASSERT_FALSE(run_split(input, out(), 2, options).outcome.exception_Occured);
    EXPECT_FALSE(fs::exists(out()));
    ASSERT_EQ(planned.size(), plain.size());
    for (const PlannedFile& file : planned) {
        const std::string name = utf8(file.name);
        ASSERT_EQ(name.substr(name.size() - 3), ".gz");
        EXPECT_EQ(file.bytes, plain.at(name.substr(0, name.size() - 3)).size()) << name;
    }
}

VolumeRoom given_room;
VolumeRoom room_given(const fs::path&) {
    return given_room;
}

// Before the first file the room check counts what is sure of a compressed file: its slot and
// one block. A volume with a block a file fits a compressed job that the uncompressed one needs
// more for; one block or one slot fewer does not.
TEST_F(SplitJobTest, TheRoomCheckCountsASlotAndABlockForACompressedFile) {
    const fs::path input = write_input(large_records(4, 20000));
    set_volume_room_source(room_given);
    given_room = VolumeRoom{};
    given_room.block_size = 4096;
    given_room.free_blocks = 4;
    given_room.free_files = 4;
    SplitOptions gzip;
    gzip.compress = {SegmentCompression::gzip, 0};
    const JobRun uncompressed = run_split(input, out(), 1, SplitOptions{});
    EXPECT_TRUE(uncompressed.outcome.exception_Occured);
    const JobRun fits = run_split(input, out(), 1, gzip);
    EXPECT_FALSE(fits.outcome.exception_Occured) << fits.reporter.last_status();
    EXPECT_EQ(output_files().size(), 4u);
    fs::remove_all(out());
    fs::create_directory(out());

    given_room.free_blocks = 3;
    EXPECT_EQ(run_split(input, out(), 1, gzip).reporter.last_status(),
              "Error: the segment files need " + size_text(4 * 4096) + " but only " +
                  size_text(3 * 4096) + " are free in '" + utf8(out()) + "'");
    given_room.free_blocks = 4;
    given_room.free_files = 3;
    EXPECT_EQ(run_split(input, out(), 1, gzip).reporter.last_status(),
              "Error: the segment files need 4 files but only 3 more fit in '" + utf8(out()) + "'");
    EXPECT_TRUE(output_files().empty());
    set_volume_room_source(nullptr);
}

#ifndef _WIN32
// Text that does not compress: a file takes on the disk about what its text takes.
std::string random_text(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, ' ');
    for (char& c : text) {
        c = static_cast<char>('a' + random() % 26);
    }
    return text;
}

// A file the system stops mid-way (here by the file size limit, as a full disk would) ends the
// job naming it; the files before it are complete and decompress right, and nothing is left
// under its name nor under a temporary one.
TEST_F(SplitJobTest, AFileThatCannotBeWrittenInFullLeavesNothing) {
    std::string document = R"({"@odata.context":"c","value":[)";
    const std::size_t sizes[] = {50000, 50000, 1000000, 50000};
    for (std::size_t k = 0; k < 4; ++k) {
        if (k > 0) {
            document += ',';
        }
        document += R"({"t":")";
        document += random_text(sizes[k], static_cast<unsigned>(k));
        document += "\"}";
    }
    document += "]}";
    const fs::path input = write_input(document);
    ASSERT_FALSE(run_split(input, out(), 1).outcome.exception_Occured);
    const Files plain = files_of(out());
    fs::remove_all(out());
    fs::create_directory(out());

    for (const SplitOptions::Compression compression : compressions()) {
        SCOPED_TRACE(suffix_of(compression.kind));
        const fs::path status_file = temp.path() / "status.txt";
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{500000, 500000};
            setrlimit(RLIMIT_FSIZE, &limit);
            SplitOptions options;
            options.compress = compression;
            options.jobs = 2;
            const JobRun run = run_split(input, out(), 1, options);
            write_file(status_file, run.reporter.last_status());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string third = "data_segment_3.json" + suffix_of(compression.kind);
        EXPECT_EQ(read_file(status_file), "Error: cannot write '" + utf8(out() / third) +
                                              "': " + std::generic_category().message(EFBIG));
        const Files left = files_of(out());
        ASSERT_EQ(left.size(), 2u);
        for (const auto& [name, bytes] : left) {
            const std::string plain_name = name.substr(0, name.rfind('.'));
            EXPECT_TRUE(decompressed(compression.kind, bytes) == plain.at(plain_name)) << name;
        }
        fs::remove_all(out());
        fs::create_directory(out());
    }
}
#endif

} // namespace
} // namespace tranchette::tests
