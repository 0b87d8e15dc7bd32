// The job's texts, progress events, files and outcome in record mode and media mode, and how
// the mode is decided.
#include "split/src/scan/exact/exact_scan.h"
#include "split/src/scan/index_collection.h"
#include "tests/reference/canonical_json.h"
#include "tests/reference/split_oracle.h"
#include "tests/split/split_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

using Texts = std::vector<std::string>;

// The reporter's recorded calls are compared as plain strings, so this prefix has to match its
// spelling of a status call exactly.
std::string status(const std::string& text) {
    return "status:" + text;
}
// Takes the payload as text, not as a number, so that a test pins its digits: "100.0" and
// "33.33333333333333" are compared character by character.
std::string progress(const char* payload) {
    return std::string("event:-UPDATE_PROGRESS-:") + payload;
}

// The calls every job that reaches the segmenting step makes first.
Texts calls_before_segmenting(const std::string& total_items_text) {
    // The total comes between the enumerating and the segmenting text. A job that finds nothing to
    // split skips the total, so its texts cannot be built with this helper.
    return {status(opening_text), status(enumerating_text), status(total_items_text),
            status(segmenting_text)};
}

// The head is taken by value and extended in place, so a caller's own vector stays as it was.
Texts concat(Texts head, const Texts& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Twelve records by five give runs of 5, 5 and 2. The input is called export.json to show that the
// segment names take their stem from the input file, while their numbers start at 1.
TEST_F(SplitJobTest, TypicalRequestTwelveRecordsBySegmentSizeFive) {
    const auto run = run_split(write_input(records_document(12), "export.json"), out(), 5,
                               {.exception_Occured = true, .total_segments = untouched_total});

    EXPECT_EQ(run.reporter.calls,
              concat(calls_before_segmenting("Total Items: 12"),
                     {progress("33.33333333333333"), status("Total Items: 12 Processed: 33.33%"),
                      progress("66.66666666666666"), status("Total Items: 12 Processed: 66.67%"),
                      progress("100.0"), status("Total Items: 12 Processed: 100.0%")}));
    // The outcome went in with the flag set and a total of 42, so these two checks fail if the job
    // leaves either field as it found it.
    EXPECT_FALSE(run.outcome.exception_Occured);
    EXPECT_EQ(run.outcome.total_segments, 3);
    EXPECT_EQ(output_files(),
              (Texts{"export_segment_1.json", "export_segment_2.json", "export_segment_3.json"}));
    EXPECT_EQ(canonical_json(output("export_segment_1.json")),
              canonical_segment(R"("ctx")", records_run(0, 5)));
    EXPECT_EQ(canonical_json(output("export_segment_2.json")),
              canonical_segment(R"("ctx")", records_run(5, 10)));
    // The last run is cut short at the record count: it would reach 15 but holds only the ids 10
    // and 11.
    EXPECT_EQ(canonical_json(output("export_segment_3.json")),
              canonical_segment(R"("ctx")", records_run(10, 12)));
}

// One record-mode input. The record count and the segment size determine everything the job should
// do; the literal calls are a second, independent statement of how it starts.
struct RecordCase {
    const char* name;
    int records;
    // 64 bits wide because one case passes the largest value the type holds, which must behave
    // like any other size above the count.
    std::int64_t segment_size;
    // The calls right after the segmenting text, as far as the case spells them out.
    Texts first_progress_calls;
};

// The progress event carries the full double while the status text shows two decimals. For the
// first of 32 runs the event is 3.125 and the text 3.12%: 3.125 is exact in binary, so it is a
// true tie and goes to the even digit.
TEST_F(SplitJobTest, RecordModeCutsRunsAndReportsUnroundedProgress) {
    const RecordCase cases[] = {
        {"twelve by five",
         12,
         5,
         {progress("33.33333333333333"), status("Total Items: 12 Processed: 33.33%")}},
        {"size equal to the count",
         12,
         12,
         {progress("100.0"), status("Total Items: 12 Processed: 100.0%")}},
        {"size above the count",
         3,
         5000000,
         {progress("100.0"), status("Total Items: 3 Processed: 100.0%")}},
        {"two records one by one",
         2,
         1,
         {progress("50.0"), status("Total Items: 2 Processed: 50.0%"), progress("100.0"),
          status("Total Items: 2 Processed: 100.0%")}},
        {"thirty-two one by one",
         32,
         1,
         {progress("3.125"), status("Total Items: 32 Processed: 3.12%"), progress("6.25"),
          status("Total Items: 32 Processed: 6.25%")}},
        {"the largest segment size",
         3,
         std::numeric_limits<std::int64_t>::max(),
         {progress("100.0"), status("Total Items: 3 Processed: 100.0%")}},
        {"seven by three",
         7,
         3,
         {progress("33.33333333333333"), status("Total Items: 7 Processed: 33.33%")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a directory of its own. The fixture's directory lasts for the whole
        // test, so files of an earlier case would show up in the listing below.
        TempDir dir;
        const auto input = dir / "data.json";
        write_file(input, records_document(c.records));
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(input, dir / "out", c.segment_size,
                                   {.exception_Occured = true, .total_segments = untouched_total});

        const auto& calls = run.reporter.calls;
        const Texts before = calls_before_segmenting("Total Items: " + std::to_string(c.records));
        // This has to be an ASSERT: the iterator ranges below would run past the end of a shorter
        // list of calls.
        ASSERT_GE(calls.size(), before.size() + c.first_progress_calls.size());
        EXPECT_EQ(Texts(calls.begin(), calls.begin() + static_cast<long>(before.size())), before);
        // Checks the spelled-out calls before the computed ones, so that a mistake shared by the
        // job and the formatting helpers used further down still shows against literal text.
        EXPECT_EQ(
            Texts(calls.begin() + static_cast<long>(before.size()),
                  calls.begin() + static_cast<long>(before.size() + c.first_progress_calls.size())),
            c.first_progress_calls);

        // Every run k of n gives one file, then the event (k / n) * 100 and its status text.
        const std::int64_t runs =
            c.records / c.segment_size + (c.records % c.segment_size != 0 ? 1 : 0);
        Texts expected_calls = before;
        Texts expected_files;
        // The run count is the quotient plus one for a remainder. Adding segment_size - 1 before
        // dividing would overflow for the largest size, where 3 records give quotient 0, a
        // remainder of 3 and so one run.
        for (std::int64_t k = 1; k <= runs; ++k) {
            // Dividing first matters to the last digit: (2 / 3) * 100 is 66.66666666666666, while
            // 200 / 3 would print as 66.66666666666667.
            const double percent = (static_cast<double>(k) / static_cast<double>(runs)) * 100;
            expected_calls.push_back("event:-UPDATE_PROGRESS-:" + payload_text(percent));
            expected_calls.push_back(status("Total Items: " + std::to_string(c.records) +
                                            " Processed: " + format_two_decimals(percent) + "%"));
            const std::string name = "data_segment_" + std::to_string(k) + ".json";
            expected_files.push_back(name);
            // Neither product overflows for the largest size, because there is then one run only:
            // k is 1, which gives 0 here and the size itself on the next line.
            const int first = static_cast<int>((k - 1) * c.segment_size);
            // The minimum is taken in 64 bits before the cast, so a size of 5000000 or more is
            // first brought down to the record count, which fits an int.
            const int end = static_cast<int>(std::min<std::int64_t>(k * c.segment_size, c.records));
            EXPECT_EQ(canonical_json(read_file(dir / "out" / name)),
                      canonical_segment(R"("ctx")", records_run(first, end)))
                << name;
        }
        // Compares the whole sequence, so an extra, missing or reordered call anywhere in the job
        // fails, not just one among the first few.
        EXPECT_EQ(calls, expected_calls);
        // The last payload is exactly 100, with no tolerance, because k equals the run count and
        // the quotient is exactly 1.
        EXPECT_EQ(run.reporter.payloads.back(), 100.0);
        // The names were collected in numeric order. As text, data_segment_10.json comes before
        // data_segment_2.json, which matters in the case with 32 files.
        std::sort(expected_files.begin(), expected_files.end());
        EXPECT_EQ(list_dir(dir / "out"), expected_files);
        EXPECT_FALSE(run.outcome.exception_Occured);
        EXPECT_EQ(run.outcome.total_segments, runs);
    }
}

// One media-mode input together with everything expected from it. Unlike the record cases, the
// files and calls are all written out rather than computed.
struct MediaCase {
    const char* name;
    // Entry i is the length of element i's Media array. The first one is also the number in the
    // "Total Items" text, whatever the later elements hold.
    std::vector<int> media_counts;
    std::int64_t segment_size;
    // Per file in order: its name, and the element and entry range [first, end) it holds.
    struct File {
        const char* name;
        // The position in "value", which is also the first number in the file name. Elements with
        // empty Media keep their position though they give no file.
        int element;
        // Positions within the element's own Media array, not within the whole document, so they
        // start again at 0 for each element.
        int first;
        int end;
    };
    // Listed in name order, since the test compares these names with the directory listing without
    // sorting them.
    std::vector<File> files;
    std::int64_t total_segments;
    Texts calls_after_segmenting;
};

// Each Media array is cut on its own and a run never spans two elements: three elements with two
// entries each, by three, give three files of two entries rather than two files of three. The
// second number in a name restarts at 0 per element, so {1, 0, 2} by one gives 0_0, 2_0 and 2_1.
// Event and status text both carry the percentage rounded to two decimals.
TEST_F(SplitJobTest, MediaModeCutsEveryMediaArrayAndReportsRoundedProgress) {
    const MediaCase cases[] = {
        {"twelve entries by five",
         {12},
         5,
         {{"data_segment_0_0.json", 0, 0, 5},
          {"data_segment_0_1.json", 0, 5, 10},
          {"data_segment_0_2.json", 0, 10, 12}},
         3,
         {progress("33.33"), status("Processed: 33.33% of 12 Total Items"), progress("66.67"),
          status("Processed: 66.67% of 12 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 12 Total Items")}},
        {"three entries, the window's initial size",
         {3},
         5000000,
         {{"data_segment_0_0.json", 0, 0, 3}},
         1,
         {progress("100.0"), status("Processed: 100.0% of 3 Total Items")}},
        {"three and two entries one by one",
         {3, 2},
         1,
         {{"data_segment_0_0.json", 0, 0, 1},
          {"data_segment_0_1.json", 0, 1, 2},
          {"data_segment_0_2.json", 0, 2, 3},
          {"data_segment_1_0.json", 1, 0, 1},
          {"data_segment_1_1.json", 1, 1, 2}},
         5,
         {progress("20.0"), status("Processed: 20.0% of 3 Total Items"), progress("40.0"),
          status("Processed: 40.0% of 3 Total Items"), progress("60.0"),
          status("Processed: 60.0% of 3 Total Items"), progress("80.0"),
          status("Processed: 80.0% of 3 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 3 Total Items")}},
        {"first element empty, second ten by four",
         {0, 10},
         4,
         {{"data_segment_1_0.json", 1, 0, 4},
          {"data_segment_1_1.json", 1, 4, 8},
          {"data_segment_1_2.json", 1, 8, 10}},
         3,
         {progress("33.33"), status("Processed: 33.33% of 0 Total Items"), progress("66.67"),
          status("Processed: 66.67% of 0 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 0 Total Items")}},
        {"the largest segment size",
         {3, 1},
         std::numeric_limits<std::int64_t>::max(),
         {{"data_segment_0_0.json", 0, 0, 3}, {"data_segment_1_0.json", 1, 0, 1}},
         2,
         {progress("50.0"), status("Processed: 50.0% of 3 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 3 Total Items")}},
        {"one element, empty Media", {0}, 3, {}, 0, {}},
        {"every Media empty", {0, 0}, 1, {}, 0, {}},
        {"an element with empty Media between two others",
         {1, 0, 2},
         1,
         {{"data_segment_0_0.json", 0, 0, 1},
          {"data_segment_2_0.json", 2, 0, 1},
          {"data_segment_2_1.json", 2, 1, 2}},
         3,
         {progress("33.33"), status("Processed: 33.33% of 1 Total Items"), progress("66.67"),
          status("Processed: 66.67% of 1 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 1 Total Items")}},
        {"three elements, two entries each, size three",
         {2, 2, 2},
         3,
         {{"data_segment_0_0.json", 0, 0, 2},
          {"data_segment_1_0.json", 1, 0, 2},
          {"data_segment_2_0.json", 2, 0, 2}},
         3,
         {progress("33.33"), status("Processed: 33.33% of 2 Total Items"), progress("66.67"),
          status("Processed: 66.67% of 2 Total Items"), progress("100.0"),
          status("Processed: 100.0% of 2 Total Items")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto input = dir / "data.json";
        write_file(input, media_document(c.media_counts));
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(input, dir / "out", c.segment_size,
                                   {.exception_Occured = true, .total_segments = untouched_total});

        // The total is the first element's count, not the sum: {3, 2} reports 3 although five
        // files follow, and {0, 10} reports 0 although ten entries are written.
        EXPECT_EQ(run.reporter.calls,
                  concat(calls_before_segmenting("Total Items: " +
                                                 std::to_string(c.media_counts.front())),
                         c.calls_after_segmenting));
        EXPECT_FALSE(run.outcome.exception_Occured);
        // Counts the files over all elements, each element rounded up separately: {0, 10} by four
        // gives 0 + 3. With only empty Media it is 0, and the job still succeeds.
        EXPECT_EQ(run.outcome.total_segments, c.total_segments);
        Texts expected_files;
        for (const auto& file : c.files) {
            expected_files.push_back(file.name);
            // A segment holds one element in a one-element array. Its id and tail are complete in
            // every file and only Media is cut, so the tail shows that members after Media are
            // copied too.
            EXPECT_EQ(canonical_json(read_file(dir / "out" / file.name)),
                      canonical_segment(
                          R"("ctx")", array_of(media_element(file.element, file.first, file.end))))
                << file.name;
        }
        EXPECT_EQ(list_dir(dir / "out"), expected_files);
    }
}

// One document with its expected texts, result and files. The documents are written by hand
// because the cases turn on missing, repeated, escaped or wrongly typed members, which the
// fixture's builders do not produce.
struct ModeCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    // Status texts alone, without the "status:" prefix; progress events are left out. Positions in
    // error texts count bytes from 0 and columns from 1: byte 54 is the opening quote of the "x"
    // given for Media, and byte 58 that of the second "Media" name.
    Texts statuses;
    bool failed;
    // Stays at untouched_total when there is nothing to split. In media mode it is the planned
    // number, even if the job fails later: Media of 2 and 1 entries by one plan 3 files although
    // only two get written, and an element with unusable Media adds nothing.
    std::int64_t total_segments;
    // Every file the job leaves, with its canonical content.
    std::vector<std::pair<std::string, std::string>> files;
};

// A first element with Media, even an empty one, selects media mode. Without it, two or more
// elements are copied in record mode, whatever their type and whether or not later ones have
// Media; a single element is an error. In media mode a later element without a usable Media fails
// the job only when its turn comes.
TEST_F(SplitJobTest, ModeIsDecidedByTheFirstElementAlone) {
    // An absent "value" and an empty one end with the same text, so the two cases share it.
    const std::string absent = "Error: nothing to split: 'value' is absent or empty";
    // Covers both a lone object without Media and a lone value that is no object at all, such as
    // 7.
    const std::string single = "Error: nothing to split: 'value' holds one element and it has no "
                               "'Media'";
    // A missing @odata.context is treated differently by mode: record mode writes null in its
    // place, while media mode fails before its first file. With only empty Media there is no file
    // to write, so even media mode succeeds without it.
    const ModeCase cases[] = {
        {"value absent",
         R"({"@odata.context":"c","other":[1]})",
         5,
         {opening_text, enumerating_text, segmenting_text, absent},
         true,
         untouched_total,
         {}},
        {"value empty",
         R"({"@odata.context":"c","value":[]})",
         5,
         {opening_text, enumerating_text, segmenting_text, absent},
         true,
         untouched_total,
         {}},
        {"one element without Media",
         R"({"@odata.context":"c","value":[{"a":1}]})",
         5,
         {opening_text, enumerating_text, segmenting_text, single},
         true,
         untouched_total,
         {}},
        {"one element that is not an object",
         R"({"@odata.context":"c","value":[7]})",
         5,
         {opening_text, enumerating_text, segmenting_text, single},
         true,
         untouched_total,
         {}},
        {"one element with empty Media",
         R"({"@odata.context":"c","value":[{"a":1,"Media":[]}]})",
         5,
         {opening_text, enumerating_text, "Total Items: 0", segmenting_text},
         false,
         0,
         {}},
        {"Media only in the second element",
         R"({"@odata.context":"c","value":[{"a":1},{"Media":[1,2,3],"b":2}]})",
         5,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Total Items: 2 Processed: 100.0%"},
         false,
         1,
         {{"data_segment_1.json",
           R"({"@odata.context":"c","value":[{"a":1},{"Media":[1,2,3],"b":2}]})"}}},
        {"Media of a later element counts for nothing",
         R"({"@odata.context":"c","value":[{"Media":[1,2,3]},{"Media":[1,2,3,4,5]}]})",
         5,
         {opening_text, enumerating_text, "Total Items: 3", segmenting_text,
          "Processed: 50.0% of 3 Total Items", "Processed: 100.0% of 3 Total Items"},
         false,
         2,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1,2,3]}]})"},
          {"data_segment_1_0.json", R"({"@odata.context":"c","value":[{"Media":[1,2,3,4,5]}]})"}}},
        {"member names are compared as decoded text",
         R"({"\u0040odata.context":"c","value":[{"Med\u0069a":[1,2],"x":"\/"}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Processed: 50.0% of 2 Total Items", "Processed: 100.0% of 2 Total Items"},
         false,
         2,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1],"x":"/"}]})"},
          {"data_segment_0_1.json", R"({"@odata.context":"c","value":[{"Media":[2],"x":"/"}]})"}}},
        {"escapes with hex letters of either case still spell the looked-up names",
         R"({"@\u006Fdata\u002econtext":"c","va\u006cue":[{"\u004dedia":[1,2]}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Processed: 50.0% of 2 Total Items", "Processed: 100.0% of 2 Total Items"},
         false,
         2,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"},
          {"data_segment_0_1.json", R"({"@odata.context":"c","value":[{"Media":[2]}]})"}}},
        {"names with non-ASCII escapes, other escapes or an escaped prefix match no looked-up name",
         R"({"\u0140odata.context":"x","@odata.co\ntext":"y","@odata.context":"c",)"
         R"("value":[{"\u014Dedia":[1]},{"a":2}],"\u0176alue":5,"val\u0075":6})",
         5,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Total Items: 2 Processed: 100.0%"},
         false,
         1,
         {{"data_segment_1.json", "{\"@odata.context\":\"c\",\"value\":[{\"\xC5\x8D"
                                  "edia\":[1]},{\"a\":2}]}"}}},
        {"Media in the elements of another top-level member is no element's Media",
         R"({"@odata.context":"c","value":[{"Media":[1]}],"other":[{"Media":{"x":1}}]})",
         5,
         {opening_text, enumerating_text, "Total Items: 1", segmenting_text,
          "Processed: 100.0% of 1 Total Items"},
         false,
         1,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"}}},
        {"a Media array in the elements of another top-level member gives no runs",
         R"({"@odata.context":"c","value":[{"Media":[1]}],"other":[{"Media":[2,3]}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 1", segmenting_text,
          "Processed: 100.0% of 1 Total Items"},
         false,
         1,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"}}},
        {"record mode copies elements that are not objects",
         R"({"@odata.context":"c","value":[1,"two",[3],null,{"f":4}]})",
         2,
         {opening_text, enumerating_text, "Total Items: 5", segmenting_text,
          "Total Items: 5 Processed: 33.33%", "Total Items: 5 Processed: 66.67%",
          "Total Items: 5 Processed: 100.0%"},
         false,
         3,
         {{"data_segment_1.json", R"({"@odata.context":"c","value":[1,"two"]})"},
          {"data_segment_2.json", R"({"@odata.context":"c","value":[[3],null]})"},
          {"data_segment_3.json", R"({"@odata.context":"c","value":[{"f":4}]})"}}},
        {"record mode without @odata.context writes null",
         R"({"value":[{"a":1},{"a":2}],"x":0})",
         1,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Total Items: 2 Processed: 50.0%", "Total Items: 2 Processed: 100.0%"},
         false,
         2,
         {{"data_segment_1.json", R"({"@odata.context":null,"value":[{"a":1}]})"},
          {"data_segment_2.json", R"({"@odata.context":null,"value":[{"a":2}]})"}}},
        {"media mode without @odata.context fails before its first file",
         R"({"value":[{"Media":[1,2,3]}]})",
         2,
         {opening_text, enumerating_text, "Total Items: 3", segmenting_text,
          "Error: '@odata.context'"},
         true,
         2, // planned before the first file
         {}},
        {"media mode without @odata.context and only empty Media succeeds",
         R"({"value":[{"Media":[]},{"Media":[]}]})",
         2,
         {opening_text, enumerating_text, "Total Items: 0", segmenting_text},
         false,
         0,
         {}},
        {"a later element without Media ends media mode after the earlier files",
         R"({"@odata.context":"c","value":[{"Media":[1,2]},{"x":1},{"Media":[3]}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 2", segmenting_text,
          "Processed: 33.33% of 2 Total Items", "Processed: 66.67% of 2 Total Items",
          "Error: 'Media'"},
         true,
         3, // planned before the first file: 2 + 1
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"},
          {"data_segment_0_1.json", R"({"@odata.context":"c","value":[{"Media":[2]}]})"}}},
        {"a later element whose Media is not an array ends media mode when reached",
         R"({"@odata.context":"c","value":[{"Media":[1]},{"Media":"x"}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 1", segmenting_text,
          "Processed: 100.0% of 1 Total Items",
          "Error: 'Media' is not an array at line 1, column 55 (byte 54)"},
         true,
         1, // a "Media" that is not an array plans no file
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"}}},
        {"a later element with Media twice ends media mode when reached",
         R"({"@odata.context":"c","value":[{"Media":[1]},{"Media":[2],"Media":[3]}]})",
         1,
         {opening_text, enumerating_text, "Total Items: 1", segmenting_text,
          "Processed: 100.0% of 1 Total Items",
          "Error: duplicate member 'Media' at line 1, column 59 (byte 58)"},
         true,
         1,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"}}},
        {"a later element that is not an object ends media mode as a missing Media does",
         R"({"@odata.context":"c","value":[{"Media":[1]},5]})",
         1,
         {opening_text, enumerating_text, "Total Items: 1", segmenting_text,
          "Processed: 100.0% of 1 Total Items", "Error: 'Media'"},
         true,
         1,
         {{"data_segment_0_0.json", R"({"@odata.context":"c","value":[{"Media":[1]}]})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto input = dir / "data.json";
        write_file(input, c.document);
        std::filesystem::create_directory(dir / "out");
        // The flag starts as the opposite of what the case expects, so both success and failure
        // have to be written by the job and cannot pass by being left alone.
        const auto run =
            run_split(input, dir / "out", c.segment_size,
                      {.exception_Occured = !c.failed, .total_segments = untouched_total});

        EXPECT_EQ(run.reporter.statuses(), c.statuses);
        EXPECT_EQ(run.outcome.exception_Occured, c.failed);
        EXPECT_EQ(run.outcome.total_segments, c.total_segments);
        Texts expected_files;
        // For a failing case these are the files finished before the error; the job leaves them in
        // place.
        for (const auto& [name, content] : c.files) {
            expected_files.push_back(name);
            EXPECT_EQ(canonical_json(read_file(dir / "out" / name)), content) << name;
        }
        // Also catches files that should not exist, such as one begun for the element that ended
        // the job. The cases list their files in name order, as nothing is sorted here.
        EXPECT_EQ(list_dir(dir / "out"), expected_files);
    }
}

// `{"@odata.context":"c","value":[` + the pieces, each `times` times, joined by commas + `]}`.
std::string collection_of(const std::vector<std::pair<std::string, int>>& pieces) {
    std::string document = R"({"@odata.context":"c","value":[)";
    // Spans all pieces, so a comma also goes between the last copy of one piece and the first of
    // the next. Testing k instead would lose it there.
    bool first = true;
    for (const auto& [element, times] : pieces) {
        for (int k = 0; k < times; ++k) {
            document += first ? "" : ",";
            document += element;
            first = false;
        }
    }
    return document + "]}";
}

// Large collections described by counts only, since the test is about how much the index holds and
// leaves the content to the reference check.
struct MediaIndexCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    std::size_t files; // the job writes
    // The planned number, which exceeds the files written when a later element ends the job. One
    // entry, an element without Media and then 1000 elements of two entries, by one, plan 1 + 0 +
    // 2000 files, yet one is written.
    std::int64_t total_segments;
};

// The index may not keep an entry for every element. The first case has 1003 elements but gives 4
// files, so at most 5 element entries and 4 runs are allowed; an index that stored the empty ones
// would hold about a thousand more.
TEST_F(SplitJobTest, MediaIndexGrowsWithTheFilesWrittenNotWithTheElements) {
    const MediaIndexCase cases[] = {
        {"empty Media between elements that give files",
         collection_of({{R"({"Media":[1,2]})", 1},
                        {R"({"Media":[]})", 500},
                        {R"({"Media":[3]})", 1},
                        {R"({"a":0,"Media":[ ]})", 500},
                        {R"({"Media":[4,5,6]})", 1}}),
         2, 4, 4},
        {"elements that are not objects after the first",
         collection_of({{R"({"Media":[1]})", 1}, {"[]", 1000}}), 1, 1, 1},
        {"an element without Media followed by many that give files",
         collection_of({{R"({"Media":[1]})", 1}, {R"({"x":1})", 1}, {R"({"Media":[2,3]})", 1000}}),
         1, 1, 2001},
        {"Media twice after its entries, followed by many that give files",
         collection_of({{R"({"Media":[1]})", 1},
                        {R"({"Media":[1,2,3],"Media":[]})", 1},
                        {R"({"Media":[7]})", 1000}}),
         1, 1, 1001},
        {"Media not an array, followed by problems and files",
         collection_of({{R"({"Media":[1,2]})", 1},
                        {R"({"Media":{"a":[1]}})", 1},
                        {"{}", 500},
                        {R"({"Media":[1],"Media":[2]})", 10},
                        {R"({"Media":[1,2,3]})", 500}}),
         2, 1, 1001},
        {"many elements with Media",
         collection_of({{R"({"Media":[1,2,3]})", 100}, {R"({"Media":[]})", 100}}), 2, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both scanners must meet the same bounds and accept the same documents, so each case goes
        // through the two in turn.
        for (const bool exact : {false, true}) {
            SCOPED_TRACE(exact ? "exact scan" : "fast scan");
            // Fresh for each scanner, so that the sizes checked below come from one scan alone.
            CollectionIndex index;
            // A false result means the document was indexed. That includes documents whose later
            // elements lack Media or have it twice: such a problem is no indexing failure and
            // surfaces when the job reaches the element.
            ASSERT_FALSE(exact ? index_collection_exact(c.document, c.segment_size, index)
                               : index_collection(c.document, c.segment_size, index));
            // One more than the files, so an element that gives no file can still have an entry;
            // the runs get no such allowance.
            EXPECT_LE(index.media_elements.size(), c.files + 1);
            EXPECT_LE(index.media_runs.size(), c.files);
        }

        TempDir dir;
        write_file(dir / "data.json", c.document);
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(dir / "data.json", dir / "out", c.segment_size);
        EXPECT_EQ(list_dir(dir / "out").size(), c.files);
        // Checked even where the job failed, since media mode sets its total before writing. It
        // must therefore count elements that the job never reaches.
        EXPECT_EQ(run.outcome.total_segments, c.total_segments);
        // The files, their content and the texts, against the reference reader.
        TempDir work;
        // Works in a separate directory, away from the output just counted. On a mismatch the
        // message carries the violation it found.
        const auto checked = fuzzing::check_split(c.document, c.segment_size, work.path());
        EXPECT_EQ(checked.verdict, fuzzing::CheckVerdict::held) << checked.violation;
    }
}

TEST_F(SplitJobTest, RecordModeSetsTotalSegmentsOnlyAfterItsLastFile) {
    // The second file cannot be written: a directory holds its name.
    std::filesystem::create_directory(out() / "data_segment_2.json");
    // Five records by two need three files, so the blocked one is in the middle: one file comes
    // before it and one would come after.
    const auto run = split(records_document(5), 2,
                           {.exception_Occured = false, .total_segments = untouched_total});

    EXPECT_TRUE(run.outcome.exception_Occured);
    // Record mode stores its total at the end, so a failure on the way leaves the caller's 42
    // rather than the planned 3 or the single file written.
    EXPECT_EQ(run.outcome.total_segments, untouched_total);
    // The second name is the blocking directory itself. There is no data_segment_3.json, because
    // the job stops at the first file it cannot write.
    EXPECT_EQ(output_files(), (Texts{"data_segment_1.json", "data_segment_2.json"}));
    EXPECT_EQ(canonical_json(output("data_segment_1.json")),
              canonical_segment(R"("ctx")", records_run(0, 2)));
}

TEST_F(SplitJobTest, MediaModeSetsTotalSegmentsBeforeItsFirstFile) {
    // Blocks the very first name, so any total seen afterwards must have been set before a file
    // was written.
    std::filesystem::create_directory(out() / "data_segment_0_0.json");
    const auto run = split(media_document({3, 4}), 2,
                           {.exception_Occured = false, .total_segments = untouched_total});

    EXPECT_TRUE(run.outcome.exception_Occured);
    // Media of 3 and 4 entries by two plan 2 + 2 files. The number stands although none was
    // written, so a total above 0 does not mean success in media mode.
    EXPECT_EQ(run.outcome.total_segments, 4);
    // This is the blocking directory, not a segment.
    EXPECT_EQ(output_files(), Texts{"data_segment_0_0.json"});
}

// Asks the job to stop as soon as the first file's progress arrives.
class StoppingReporter : public RecordingReporter {
public:
    // The job is given the address of this flag and reads it while it runs, so the reporter must
    // outlive the call.
    std::atomic<bool> stop{false};
    void post_event(const std::string& key, double payload) override {
        // Recorded before the flag is set, so the event that triggers the stop is itself counted
        // among the payloads.
        RecordingReporter::post_event(key, payload);
        stop = true;
    }
};

// Six items by two would give three files. The request arrives with the first file's progress, so
// that file stays and the second is never begun, in both modes.
TEST_F(SplitJobTest, StopRequestEndsTheJobBetweenFiles) {
    for (const bool media : {false, true}) {
        SCOPED_TRACE(media ? "media mode" : "record mode");
        TempDir dir;
        write_file(dir / "data.json", media ? media_document({6}) : records_document(6));
        std::filesystem::create_directory(dir / "out");
        // Made anew for each mode: a flag still set from the previous round would stop the next
        // job before it wrote anything.
        StoppingReporter reporter;
        SplitOutcome outcome;
        // Calls the job directly instead of through run_split, because the test supplies its own
        // reporter and a stop flag.
        split_json(dir / "data.json", dir / "out", 2, reporter, outcome, &reporter.stop);

        EXPECT_TRUE(outcome.exception_Occured);
        // A stop counts as a failure, with its own error text as the last status. Only the last
        // one is compared, as a status for the finished file may come before it.
        EXPECT_EQ(reporter.last_status(), "Error: stopped before all segment files were written");
        // One event means one finished file; a second would show that the job carried on after the
        // request.
        EXPECT_EQ(reporter.payloads.size(), 1u);
        EXPECT_EQ(list_dir(dir / "out"),
                  Texts{media ? "data_segment_0_0.json" : "data_segment_1.json"});
    }
}

// Asks the job to stop once the document is validated, just before the first file: it then
// writes none.
class StopAtSegmentingReporter : public RecordingReporter {
public:
    std::atomic<bool> stop{false};
    void update_status(const std::string& text) override {
        RecordingReporter::update_status(text);
        // Keeps the flag once it is set. Assigning the comparison alone would withdraw the request
        // at the next status text.
        stop = stop || text == segmenting_text;
    }
};

// The request comes after the segmenting text, when the planning is done, so the job has to look
// at the flag before its first file and not only after one.
TEST_F(SplitJobTest, StopRequestBeforeTheFirstFileWritesNone) {
    for (const bool media : {false, true}) {
        SCOPED_TRACE(media ? "media mode" : "record mode");
        TempDir dir;
        write_file(dir / "data.json", media ? media_document({6}) : records_document(6));
        std::filesystem::create_directory(dir / "out");
        StopAtSegmentingReporter reporter;
        SplitOutcome outcome;
        split_json(dir / "data.json", dir / "out", 2, reporter, outcome, &reporter.stop);

        EXPECT_TRUE(outcome.exception_Occured);
        EXPECT_EQ(reporter.last_status(), "Error: stopped before all segment files were written");
        // No progress event may be sent, since an event stands for a file that has been written.
        EXPECT_TRUE(reporter.payloads.empty());
        EXPECT_TRUE(list_dir(dir / "out").empty());
    }
}

// Asks the job to stop as soon as it shows its first status text, while it reads the input.
class StopAtOpeningReporter : public RecordingReporter {
public:
    std::atomic<bool> stop{false};
    void update_status(const std::string& text) override {
        RecordingReporter::update_status(text);
        // Set at every status text without a condition. The first is the opening text, and later
        // calls only repeat the request.
        stop = true;
    }
};

TEST_F(SplitJobTest, StopRequestEndsTheValidatingPassOfALargeInput) {
    // Tens of megabytes, broken at the very end: a job that only looked at the request between
    // files would validate all of it and report the broken end instead.
    std::string document = R"({"@odata.context": "ctx", "value": [)";
    // Each copy is 1023 bytes and ends with a comma and a newline, so the array stays open and
    // still expects another element when the filling ends.
    const std::string record = R"({"Id": 1, "Text": ")" + std::string(1000, 'x') + R"("},)" + "\n";
    // 40 << 20 is 41943040 bytes, about 41000 copies of the record. The size makes the pass long
    // enough for the request to be noticed well before the end.
    while (document.size() < (std::size_t{40} << 20)) {
        document += record;
    }
    // Stands where the next element should be, which makes the document invalid at its last bytes
    // only. Reading that far would give a different error text.
    document += "oops";
    TempDir dir;
    write_file(dir / "data.json", document);
    std::filesystem::create_directory(dir / "out");
    StopAtOpeningReporter reporter;
    SplitOutcome outcome;
    split_json(dir / "data.json", dir / "out", 2, reporter, outcome, &reporter.stop);

    EXPECT_TRUE(outcome.exception_Occured);
    // The full list of calls: the enumerating text is missing, so the job ended during the first
    // pass, and the stop text appears instead of a syntax error.
    EXPECT_EQ(reporter.calls,
              (Texts{status(opening_text),
                     status("Error: stopped before all segment files were written")}));
    EXPECT_TRUE(list_dir(dir / "out").empty());
}

} // namespace
} // namespace tranchette::tests
