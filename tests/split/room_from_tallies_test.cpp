// The room check counts each file by the size the validating scan tallied for it, which is the
// size the writers write, byte for byte; no file is formatted to count it.
#include "tests/split/split_fixture.h"

#include "split/src/folder/room_check.h"
#include "split/src/folder/volume_room.h"
#include "split/src/scan/exact/exact_scan.h"
#include "split/src/scan/fast/fast_scan.h"
#include "split/src/scan/size/written_sizes.h"

#include <map>

namespace tranchette::tests {
namespace {

VolumeRoom given_room;
VolumeRoom room_given(const std::filesystem::path&) {
    return given_room;
}

// What check_room counted of each file (its last round, when it counted twice).
struct Counted {
    std::uint64_t bytes = 0;
    bool tallied = false;
};
std::map<std::string, Counted> counted_files;
int untallied_counts = 0;
void count_file(const std::filesystem::path& name, std::uint64_t bytes, bool tallied) {
    counted_files[utf8(name)] = Counted{bytes, tallied};
    untallied_counts += tallied ? 0 : 1;
}

class RoomFromTalliesTest : public SplitJobTest {
protected:
    RoomFromTalliesTest() { set_counted_file_hook(count_file); }
    ~RoomFromTalliesTest() override {
        set_counted_file_hook(nullptr);
        set_volume_room_source(nullptr);
    }

    void clear_out() {
        std::filesystem::remove_all(out());
        std::filesystem::create_directory(out());
        counted_files.clear();
        untallied_counts = 0;
    }

    // The files a job with room enough writes, and their sizes.
    std::map<std::string, std::uint64_t> written_sizes(const std::filesystem::path& input,
                                                       std::int64_t segment_size,
                                                       const SplitOptions& options) {
        set_volume_room_source(nullptr);
        const JobRun run = run_split(input, out(), segment_size, options);
        EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
        std::map<std::string, std::uint64_t> sizes;
        for (const std::string& name : output_files()) {
            sizes[name] = std::filesystem::file_size(out() / path_from_utf8(name));
        }
        clear_out();
        return sizes;
    }

    // A volume of one-byte blocks with `free` of them.
    static void give_room(std::uint64_t free) {
        set_volume_room_source(room_given);
        given_room = VolumeRoom{};
        given_room.block_size = 1;
        given_room.free_blocks = free;
    }

    std::string refusal(std::uint64_t needed, std::uint64_t free) const {
        return "Error: the segment files need " + size_text(needed) + " but only " +
               size_text(free) + " are free in '" + utf8(out()) + "'";
    }
};

struct TallyCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    bool json_lines_output = false;
    bool json_lines_input = false;
    const char* path = nullptr;
};

std::string deep_value(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + R"({"x":"a\/b"})" +
           std::string(static_cast<std::size_t>(depth), ']');
}

const std::string escaped_records =
    R"({ "@odata.context" : "https:\/\/host\/$metadata" , "value" : [ )"
    R"({"id":1,"url":"a\/b\/c","e":"\u00e9\"\\\n","empty":{},"none":[]} ,)"
    "\r\n\t"
    R"({ "id" : 2 , "n" : [ 1 , [ 2 , { "k" : null } ] , true ] } , {"id":3,"s":"\/"},)"
    R"({"id":4}, {"id":5,"deep":)" +
    deep_value(12) + "}]}";

std::vector<TallyCase> tally_cases() {
    return {
        {"records, pretty", escaped_records, 2},
        {"records, JSON Lines", escaped_records, 2, true},
        {"records after a UTF-8 BOM", "\xEF\xBB\xBF" + escaped_records, 3},
        {"records, the context after the value",
         R"({"value":[{"a":"\/"},{"b":[[]]},{"c":{}}],"x":[1,{"y":2}],)"
         R"("@odata.context":"a long context\/with escapes"})",
         2},
        {"one record a file", records_document(5), 1},
        {"media mode", media_document({3, 0, 5, 1}), 2},
        {"media mode, an element with escapes and deep members",
         R"({"@odata.context":"c\/d","value":[{"id":0,"pre":[[{}]],"Media":[ "a\/b" , {"m":[1,[]]},)"
         R"(3, [] ,{}],"tail":)" +
             deep_value(9) + R"(},{"Media":[1,2,3],"id":"\u00e9"}]})",
         2},
        {"a path, pretty",
         R"({"meta":{"a":[1,2],"s":"x\/y"},"data":{"items":[{"i":1},{"i":"\/"},[[3]],4,{}]},)"
         R"("after":{"z":[true,false]}})",
         2, false, false, "/data/items"},
        {"a path, JSON Lines", R"({"data":{"items":[ {"i" : 1} , {"i":"\/"},[[3]],4,{} ]}})", 2,
         true, false, "/data/items"},
        {"JSON Lines in, pretty out", "{\"a\":\"\\/\"}\n[1,[2]]\n\"s\"\n{}\n{\"b\":{\"c\":[]}}\n",
         2, false, true},
        {"JSON Lines in and out", "{\"a\" : \"\\/\"}\r\n[1, [2]]\n\"s\"\n{}\n", 3, true, true},
        {"deep nesting",
         R"({"@odata.context":"c","value":[)" + deep_value(40) + "," + deep_value(3) + "," +
             deep_value(60) + "]}",
         1},
    };
}

SplitOptions options_for(const TallyCase& c) {
    SplitOptions options;
    if (c.json_lines_output) {
        options.format = SplitOptions::Format::json_lines;
    }
    if (c.json_lines_input) {
        options.input_format = SplitOptions::Format::json_lines;
    }
    if (c.path != nullptr) {
        options.path = c.path;
    }
    return options;
}

// On a volume with just the room the files take, every file is counted by the size the scan
// tallied, the size it is written with; one byte less, and the job is refused by the sum.
TEST_F(RoomFromTalliesTest, CountsEveryFileByTheSizeItIsWrittenWith) {
    for (const TallyCase& c : tally_cases()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path input = write_input(c.document);
        const SplitOptions options = options_for(c);
        const std::map<std::string, std::uint64_t> written =
            written_sizes(input, c.segment_size, options);
        ASSERT_GE(written.size(), 2u);
        std::uint64_t total = 0;
        for (const auto& [name, size] : written) {
            total += size;
        }

        give_room(total);
        const JobRun fits = run_split(input, out(), c.segment_size, options);
        EXPECT_FALSE(fits.outcome.exception_Occured) << fits.reporter.last_status();
        EXPECT_EQ(output_files().size(), written.size());
        ASSERT_EQ(counted_files.size(), written.size());
        // The input's size tells the job before its scan that the files may not fit, but for
        // a document so deep that they take more than the assumed depth's bound of it: its
        // second scan tallies them, after a round by the bound.
        const bool second_scan =
            static_cast<double>(total) >= bound_growth(assumed_depth) * c.document.size();
        EXPECT_EQ(untallied_counts, second_scan ? static_cast<int>(written.size()) : 0);
        for (const auto& [name, size] : written) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(counted_files[name].tallied);
            EXPECT_EQ(counted_files[name].bytes, size);
        }
        clear_out();

        give_room(total - 1);
        const JobRun refused = run_split(input, out(), c.segment_size, options);
        EXPECT_EQ(refused.reporter.last_status(), refusal(total, total - 1));
        EXPECT_TRUE(output_files().empty());
        clear_out();
    }
}

// Both scanners tally the same sizes, of runs by count and of media mode's files.
TEST(RoomTallies, TheScannersTallyAlike) {
    for (const TallyCase& c : tally_cases()) {
        if (c.path != nullptr || c.json_lines_input) {
            continue; // a collection's runs
        }
        SCOPED_TRACE(c.name);
        RunSizing fast = sizing_by_count(c.segment_size, 1, c.json_lines_output);
        RunSizing exact = fast;
        CollectionIndex fast_index;
        CollectionIndex exact_index;
        bool valid = false;
        ASSERT_FALSE(index_collection_fast(c.document, c.segment_size, fast_index, {}, valid, {},
                                           nullptr, &fast));
        ASSERT_FALSE(
            index_collection_exact(c.document, c.segment_size, exact_index, {}, nullptr, &exact));
        ASSERT_TRUE(valid); // the fast scanner took the whole document
        ASSERT_EQ(fast.runs.size(), exact.runs.size());
        for (std::size_t k = 0; k < fast.runs.size(); ++k) {
            EXPECT_EQ(fast.runs[k].bytes, exact.runs[k].bytes);
        }
        EXPECT_EQ(fast.media_run_bytes, exact.media_run_bytes);
        EXPECT_EQ(fast.media_run_bytes.empty(), fast_index.media_runs.empty());
    }
}

// With room to spare by the quick bound, the scan tallies nothing: the files are counted by
// the bound alone.
TEST_F(RoomFromTalliesTest, TalliesNothingWhenTheBoundFits) {
    const std::filesystem::path input = write_input(records_document(6));
    give_room(std::uint64_t{1} << 40);
    const JobRun run = run_split(input, out(), 2, SplitOptions{});
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(counted_files.size(), 3u);
    EXPECT_EQ(untallied_counts, 3);
}

// A document deeper than the job assumed before its scan, on a volume the input's size said
// had room enough: the quick bound does not fit, so a second scan tallies the sizes, and the
// job is accepted by them (or refused by their sum) without formatting a file to count it.
TEST_F(RoomFromTalliesTest, TalliesInASecondScanWhenTheDocumentIsDeeperThanAssumed) {
    const std::string document =
        R"({"@odata.context":"c","value":[)" + deep_value(200) + "," + deep_value(200) + "]}";
    const std::filesystem::path input = write_input(document);
    const std::map<std::string, std::uint64_t> written = written_sizes(input, 1, SplitOptions{});
    ASSERT_EQ(written.size(), 2u);
    const std::uint64_t total = written.begin()->second + written.rbegin()->second;
    // More than the input's quick bound at the assumed depth, less than at the document's.
    ASSERT_GT(static_cast<double>(total), bound_growth(assumed_depth) * document.size());

    give_room(total);
    const JobRun fits = run_split(input, out(), 1, SplitOptions{});
    EXPECT_FALSE(fits.outcome.exception_Occured) << fits.reporter.last_status();
    EXPECT_EQ(untallied_counts, 2); // the first round, by the bound
    for (const auto& [name, size] : written) {
        EXPECT_TRUE(counted_files[name].tallied);
        EXPECT_EQ(counted_files[name].bytes, size);
    }
    EXPECT_EQ(output_files().size(), 2u);
    clear_out();

    give_room(total - 1);
    const JobRun refused = run_split(input, out(), 1, SplitOptions{});
    EXPECT_EQ(refused.reporter.last_status(), refusal(total, total - 1));
    EXPECT_TRUE(output_files().empty());
}

} // namespace
} // namespace tranchette::tests
