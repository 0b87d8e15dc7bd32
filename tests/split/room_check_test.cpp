// The room check: the blocks and file slots the segment files take on the output folder's volume,
// the length of their names, and the sizes of the format written; the volume's figures come
// from a source the tests set.
#include "tests/split/split_fixture.h"

#include "split/src/folder/room_check.h"
#include "split/src/folder/segment_name.h"
#include "split/src/folder/volume_room.h"

#include <optional>

namespace tranchette::tests {
namespace {

#ifdef _WIN32
constexpr const char* name_units = " characters long";
#else
constexpr const char* name_units = " bytes long";
#endif

VolumeRoom given_room;
VolumeRoom room_given(const std::filesystem::path&) {
    return given_room;
}

class RoomCheckTest : public SplitJobTest {
protected:
    RoomCheckTest() { set_volume_room_source(room_given); }
    ~RoomCheckTest() override { set_volume_room_source(nullptr); }
};

// Steps of `files` plans of `size` bytes each (as a scan that sized them gives them), named as
// record mode names them in out().
std::function<SegmentSteps()> sized_files(const std::filesystem::path& out, std::int64_t files,
                                          std::uint64_t size,
                                          const std::filesystem::path& base = "data") {
    return [=]() -> SegmentSteps {
        return [=, k = std::int64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (k == files) {
                return std::nullopt;
            }
            ++k;
            SegmentPlan plan{out / record_segment_name(base, k), SegmentData{}};
            plan.bytes = size;
            return plan;
        };
    };
}

struct RoomCase {
    const char* name;
    std::int64_t files;
    std::uint64_t file_size;
    std::uint64_t block_size;
    std::optional<std::uint64_t> free_blocks;
    std::optional<std::uint64_t> free_files;
    std::string refusal; // empty: the job goes on; otherwise the message after "... in '<out>'"
};

// Each file fills whole blocks and takes a file slot; where the system cannot tell one of
// them, that one is not checked.
TEST_F(RoomCheckTest, CountsTheBlocksAndFileSlotsTheFilesTake) {
    const std::vector<RoomCase> cases = {
        {"2000 files of 80 bytes on 1 MB of 4 KB blocks", 2000, 80, 4096, 256, std::nullopt,
         "the segment files need 8.2 MB but only 1.0 MB are free"},
        {"2000 files of 80 bytes in 2000 blocks", 2000, 80, 4096, 2000, std::nullopt, ""},
        {"a file one byte past its blocks", 10, 4097, 4096, 19, std::nullopt,
         "the segment files need 81.9 KB but only 77.8 KB are free"},
        {"files of whole blocks", 10, 4096, 4096, 10, std::nullopt, ""},
        {"200 files, 100 free slots", 200, 80, 4096, 1000, 100,
         "the segment files need 200 files but only 100 more fit"},
        {"200 files, 200 free slots", 200, 80, 4096, 1000, 200, ""},
        {"free space unknown", 2000, 80, 4096, std::nullopt, 2000, ""},
        {"bytes counted one by one", 10, 100, 1, 999, std::nullopt,
         "the segment files need 1.0 KB but only 999 bytes are free"},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        given_room = VolumeRoom{};
        given_room.block_size = c.block_size;
        given_room.free_blocks = c.free_blocks;
        given_room.free_files = c.free_files;
        const JobResult result = check_room(out(), sized_files(out(), c.files, c.file_size), 0);
        if (c.refusal.empty()) {
            EXPECT_FALSE(result) << result->message;
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->message, c.refusal + " in '" + utf8(out()) + "'");
        }
    }
}

// The longest name a job plans is its last, with the most digits; a folder whose names are
// shorter refuses the job before anything is written, whatever room it has.
TEST_F(RoomCheckTest, RefusesNamesLongerThanTheFolderTakes) {
    const std::string base(240, 'b'); // + "_segment_" + digits + ".json"
    given_room = VolumeRoom{};
    given_room.free_blocks = 1000;
    given_room.longest_name = 255;
    EXPECT_FALSE(check_room(out(), sized_files(out(), 9, 10, base), 0));
    const JobResult refused = check_room(out(), sized_files(out(), 10, 10, base), 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "the segment file name '" + base + "_segment_10.json' is 256" +
                                    name_units + "; this folder takes names of at most 255");
    given_room.longest_name = 256;
    EXPECT_FALSE(check_room(out(), sized_files(out(), 10, 10, base), 0));
}

// JSON Lines are compact: a job writing them needs the room of the lines, not of the same
// entries pretty-printed, counted exactly when the quick bound does not fit (entries with white
// space in them), by the bound when it is exact (compact entries) and, under a size limit, as
// the scan sized them.
TEST_F(RoomCheckTest, JsonLinesNeedTheRoomOfTheLines) {
    for (const bool spaced : {true, false}) {
        std::string document = R"({"@odata.context": "ctx", "value": [)";
        for (int i = 0; i < 40; ++i) {
            document += spaced
                            ? std::string(i == 0 ? "" : ", ") + R"({ "id" : )" + std::to_string(i) +
                                  R"(, "deep" : [ [ [ { "x" : [ 1 , 2 ] } ] ] ] })"
                            : std::string(i == 0 ? "" : ",") + R"({"id":)" + std::to_string(i) +
                                  R"(,"deep":[[[{"x":[1,2]}]]]})";
        }
        document += "]}";
        const std::filesystem::path input = write_input(document);
        for (const std::uint64_t max_bytes : {0u, 100u}) {
            SCOPED_TRACE(std::string(spaced ? "spaced" : "compact") + ", size limit " +
                         std::to_string(max_bytes));
            SplitOptions options;
            options.format = SplitOptions::Format::json_lines;
            options.max_bytes = max_bytes;
            // The lines' total, from a job with room enough.
            set_volume_room_source(nullptr);
            ASSERT_FALSE(run_split(input, out(), 3, options).outcome.exception_Occured);
            std::uint64_t lines_bytes = 0;
            for (const std::string& name : output_files()) {
                lines_bytes += std::filesystem::file_size(out() / name);
            }
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());

            set_volume_room_source(room_given);
            given_room = VolumeRoom{};
            given_room.block_size = 1;
            given_room.free_blocks = lines_bytes;
            const JobRun fits = run_split(input, out(), 3, options);
            EXPECT_FALSE(fits.outcome.exception_Occured) << fits.reporter.last_status();
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());

            given_room.free_blocks = lines_bytes - 1;
            const JobRun refused = run_split(input, out(), 3, options);
            EXPECT_EQ(refused.reporter.last_status(),
                      "Error: the segment files need " + size_text(lines_bytes) + " but only " +
                          size_text(lines_bytes - 1) + " are free in '" + utf8(out()) + "'");
            EXPECT_TRUE(output_files().empty());
        }
    }
}

// A spool given back behind the files: the files formatted ahead of the last one committed,
// as many as may be in flight on the job's threads, keep one more than that of the largest file
// free beyond what the spool has given back.
TEST_F(RoomCheckTest, KeepsRoomForTheFilesInFlightOnEveryThread) {
    constexpr std::uint64_t block = 4096;
    constexpr std::uint64_t file_blocks = 256; // each file's run is as long as the file
    const auto runs = [this]() -> SegmentSteps {
        return [this, k = std::uint64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (k == 200) {
                return std::nullopt;
            }
            SegmentPlan plan{out() / record_segment_name("data", static_cast<std::int64_t>(k + 1)),
                             SegmentData{}};
            plan.data.run = Span{k * file_blocks * block, (k + 1) * file_blocks * block};
            plan.bytes = file_blocks * block;
            ++k;
            return plan;
        };
    };
    given_room = VolumeRoom{};
    given_room.block_size = block;
    given_room.free_blocks = 0;
    const auto needed = [&](std::size_t threads) {
        const JobResult refused = check_room(out(), runs, 0, true, threads);
        EXPECT_TRUE(refused);
        return refused ? refused->message : "";
    };
    const auto need_text = [&](std::uint64_t blocks) {
        return "the segment files need " + size_text(blocks * block) +
               " but only 0 bytes are free in '" + utf8(out()) + "'";
    };
    // One file, the window behind it and the edges of its blocks, and the margin.
    const std::uint64_t lag_blocks =
        ((std::uint64_t{8} << 20) + 2 * (std::uint64_t{64} << 10)) / block;
    for (const std::size_t threads : {1, 2, 8, 64}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(needed(threads),
                  need_text(file_blocks + lag_blocks + (threads + 3) * file_blocks));
    }
}

// The system's figures for a folder, and the defaults where it tells nothing.
TEST(VolumeRoom, ReadsTheFolderOrKeepsTheDefaults) {
    const TempDir temp;
    const VolumeRoom room = volume_room(temp.path());
    EXPECT_TRUE(room.free_blocks.has_value());
    EXPECT_GT(room.block_size, 0u);
    EXPECT_GT(room.longest_name, 0u);

    const VolumeRoom none = volume_room(temp.path() / "absent");
    EXPECT_FALSE(none.free_blocks.has_value());
    EXPECT_FALSE(none.free_files.has_value());
    EXPECT_EQ(none.longest_name, 255u);
}

} // namespace
} // namespace tranchette::tests
