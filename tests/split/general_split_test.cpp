// General splits: an array named by a JSON Pointer in a document of any shape, cut by entries
// and by exact bytes as written, and dry runs. Every case is held against the reference in
// tests/reference (general_split_oracle), which builds each expected file on its own and is
// compared byte for byte.
#include "tests/split/split_fixture.h"

#include "split/src/scan/exact/exact_scan.h"
#include "split/src/scan/fast/fast_scan.h"
#include "split/src/scan/path/array_at_path.h"
#include "split/src/scan/size/written_sizes.h"
#include "tests/reference/general_split_oracle.h"
#include "tests/split/instruction_sets.h"

#include <algorithm>
#include <optional>
#include <random>

namespace tranchette::tests {
namespace {

#ifdef _WIN32
// The reference needs the platform's line ending for pretty-printed files, because sizes and
// contents are compared by the byte. The two "in a file of its own" messages further down count
// three of these endings around a single entry, so their figures are 3 bytes higher with CR LF
// than with LF.
constexpr std::string_view written_line_ending = "\r\n";
#else
constexpr std::string_view written_line_ending = "\n";
#endif

// One row of the table: an input and the limits to cut it by. A row holds no expected outcome; the
// reference works that out from the same values, so a row that must fail looks like any other.
struct GeneralCase {
    const char* name;
    std::string document;
    std::string pointer;
    // The most entries one file may hold. Where `max_bytes` is set too, whichever limit is reached
    // first ends the file.
    std::int64_t segment_size;
    std::uint64_t max_bytes;  // 0: none
    bool lines_input = false; // JSON Lines (`pointer` unused)
};

// The array at "/data/items" has eight entries, so a size of 3 gives files of 3, 3 and 2. 1e400 is
// beyond a double and the 30-digit number beyond 64 bits: a splitter that parsed and reprinted
// numbers would change them. The "\/" escapes would likewise change length if they were decoded
// and written again.
const std::string nested_document =
    R"({"meta": {"source": "https:\/\/example.com\/x", "n": [1, 2, {}]},)"
    R"( "data": {"kind": "items", "items": [{"id": 1, "tags": []}, {"id": 2, "tags": ["a\/b"]},)"
    R"( {"id": 3, "deep": {"x": [[1e400], {"y": null}]}}, 4, "five", [6, 7], {},)"
    R"( 123456789012345678901234567890], "total": 9}, "tail": true})";

// Seven entries, one or more of each JSON kind inside or at the top, so a size of 2 gives four
// files, the last with one entry.
const std::string top_level_document = "[1, {\"a\": [true, false]}, \"x\", [], {}, -0.5e-7, null]";

// Entries of 1 MiB and more: each file starts a helper thread.
std::string large_entries_document() {
    std::string text = R"({"before": 1, "items": [)";
    // Each string is 1,100,000 letters and two quotes, above the 1,048,576 bytes of 1 MiB. The
    // letter differs from entry to entry, 'a' to 'e', so files with their contents exchanged would
    // not compare equal.
    for (int k = 0; k < 5; ++k) {
        text += k > 0 ? ", \"" : "\"";
        text.append(std::size_t{1100000}, static_cast<char>('a' + k));
        text += "\"";
    }
    return text + R"(], "after": [2]})";
}

// The strings used here must stay defined above: namespace-scope objects of one source file are
// initialised in the order of their definitions. The first field of a row also becomes part of a
// test name, so it must be unique and made of letters, digits and underscores.
const std::vector<GeneralCase> cases = {
    {"top_level_array_by_two", top_level_document, "", 2, 0},
    {"large_entries_by_one", large_entries_document(), "/items", 1, 0},
    {"top_level_array_one_file", top_level_document, "", 100, 0},
    {"nested_with_siblings_before_and_after", nested_document, "/data/items", 3, 0},
    {"nested_by_one", nested_document, "/data/items", 1, 0},
    {"array_inside_an_array_entry", R"({"a": [[0, 1], ["x", "y", "z"]]})", "/a/1", 2, 0},
    {"pointer_escapes", R"({"a/b": {"m~n": [1, 2, 3]}, "a~1b": 0})", "/a~1b/m~0n", 2, 0},
    // "/" names the member "", which a longer name (not read whole by the fast scan) is not.
    {"empty_member_name", R"({"a long name": [1, 2], "": [3, 4, 5]})", "/", 2, 0},
    {"no_empty_member_name", R"({"a long name": [1, 2]})", "/", 2, 0},
    {"escaped_member_name_in_document", R"({"it\u0065ms": [1, 2, 3]})", "/items", 2, 0},
    {"escaped_non_ascii_member_names",
     R"({"caf\u00e9": {"\ud83d\ude00": {"\u20AC": [1, 2, 3]}}, "\u00e9": 0})",
     "/caf\xC3\xA9/\xF0\x9F\x98\x80/\xE2\x82\xAC", 2, 0},
    // Only a member the pointer follows may not repeat in its object.
    {"names_repeated_off_the_path",
     R"({"a": [1, {"a": 2, "a": 3}, 3], "b": {"a": 1, "a": 2}, "c": 1, "c": 2})", "/a", 2, 0},
    {"name_repeated_in_another_entry", R"({"x": [{"b": [1, 2]}, {"b": [3], "b": []}]})", "/x/0/b",
     1, 0},
    {"repeated_member_on_the_path", R"({"a": [1, 2, 3, 4], "a": [9]})", "/a", 2, 0},
    {"repeated_member_by_size", R"({"d": {"a": [1, 2, 3, 4]}, "d": {}})", "/d/a", 2, 100},
    {"empty_array", R"({"items": [], "n": 0})", "/items", 2, 0},
    {"one_entry_array", R"({"items": [{"only": "one"}]})", "/items", 2, 0},
    {"crlf_input", "{\r\n  \"items\": [\r\n    1,\r\n    2,\r\n    3\r\n  ]\r\n}\r\n", "/items", 2,
     0},
    {"by_size", nested_document, "/data/items", 100, 400},
    {"by_size_and_count", nested_document, "/data/items", 2, 330},
    {"top_level_by_size", top_level_document, "", 100, 40},
    {"entry_too_large", nested_document, "/data/items", 100, 250},
    {"names_nothing", nested_document, "/data/missing", 2, 0},
    {"names_past_a_scalar", nested_document, "/data/kind/x", 2, 0},
    {"index_past_the_end", R"({"a": [[1], [2]]})", "/a/2", 2, 0},
    {"index_with_a_leading_zero", R"({"a": [[1], [2]]})", "/a/01", 2, 0},
    {"names_an_object", nested_document, "/meta", 2, 0},
    {"top_level_scalar", "42", "", 2, 0},
    {"top_level_object", R"({"a": 1})", "", 2, 0},
    {"not_a_pointer", top_level_document, "items", 2, 0},
    {"invalid_json", R"({"items": [1, 2,]})", "/items", 2, 0},
    // JSON Lines input: the lines are the entries.
    {"lines", "{\"a\": 1}\n[2, \"x\\/y\"]\n3\n\"four\"\n{}\n", "", 2, 0, true},
    {"lines_crlf", "{\"a\":1}\r\n  [2, {\"b\": []}]  \r\n3\r\n\"\\u00e9\"\r\n", "", 3, 0, true},
    {"lines_without_final_line_feed", "1\n2\n3", "", 2, 0, true},
    {"lines_one_line", "\xEF\xBB\xBF[1, 2]\n", "", 2, 0, true},
    {"lines_by_size", "{\"id\": 1, \"t\": \"a\\/b\"}\n[1, 2, 3]\n\"x\"\n{\"id\": 4}\n5\n", "", 10,
     40, true},
    {"lines_entry_too_large", "1\n[\"a long entry\"]\n3\n", "", 10, 12, true},
    {"lines_blank_line", "1\n\n2\n", "", 2, 0, true},
    {"lines_blank_last_line", "1\n2\n \n", "", 2, 0, true},
    {"lines_value_over_two_lines", "1\n{\"a\":\n2}\n3\n", "", 2, 0, true},
    {"lines_two_values_on_a_line", "1\n2 3\n", "", 2, 0, true},
    {"lines_invalid_line", "1\n[1, 2,]\n3\n", "", 2, 0, true},
};

// GoogleTest finds this through the argument's namespace, so it must stay in the one that holds
// GeneralCase. Without it a failing test would print the raw bytes of the row; printing the
// document instead would mean over 5 MB for the large entries.
void PrintTo(const GeneralCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases whose array has at least three entries: a limit can fall between the second and
// the third.
std::vector<GeneralCase> cases_with_a_boundary() {
    // The reference counts the entries, so a new row in the table joins the boundary tests by
    // itself when its array is long enough.
    std::vector<GeneralCase> chosen;
    for (const GeneralCase& c : cases) {
        // The row's own limits are left out on purpose: 1000 entries and no byte limit. The row
        // "entry_too_large" is therefore chosen as well, since its eight entries split without
        // error once its limit of 250 is gone. The line ending has no bearing on the count.
        const ExpectedGeneralSplit all =
            expected_general_split(c.document, c.pointer, 1000, 0, "\n", false, c.lines_input);
        // Rows that the reference refuses have no files to measure. Three entries also guarantee
        // that a split by two has a first file, which the boundary test reads without checking.
        if (all.result == ExpectedGeneralSplit::Result::files && all.total_entries >= 3) {
            chosen.push_back(c);
        }
    }
    return chosen;
}

// Joins the job fixture with a table row as parameter. The tests go through two helpers:
// split_with runs the job once, and check_against_reference runs it and compares its files or its
// error with the reference. SizeBoundaryTest inherits both.
class GeneralSplitTest : public SplitJobTest, public ::testing::WithParamInterface<GeneralCase> {
protected:
    // Turns a row into options and runs the job once. A vector passed as `planned` must outlive
    // the call, because the callback writes to it through the pointer during the run.
    JobRun split_with(const GeneralCase& c, bool dry_run = false,
                      std::vector<PlannedFile>* planned = nullptr, bool json_lines = false,
                      unsigned jobs = 0) {
        SplitOptions options;
        options.jobs = jobs;
        if (json_lines) {
            options.format = SplitOptions::Format::json_lines;
        }
        // The path is left unset for JSON Lines input, not set to the row's pointer: even an empty
        // path that has been set is refused there. For JSON input it is set even when empty, since
        // an empty pointer names the top-level array while an unset path selects another mode.
        if (c.lines_input) {
            options.input_format = SplitOptions::Format::json_lines;
        } else {
            options.path = c.pointer;
        }
        options.max_bytes = c.max_bytes;
        options.dry_run = dry_run;
        // The pointer is captured by value, so the callback does not depend on this function's
        // parameter, only on the caller's vector. Files are appended in the order in which they
        // are reported.
        if (planned != nullptr) {
            options.planned_file = [planned](const PlannedFile& file) { planned->push_back(file); };
        }
        return run_split(write_input(c.document), out(), c.segment_size, options);
    }

    // Returns void because the ASSERT macros need that. A fatal failure leaves only this function,
    // so a caller that loops over formats or limits goes on to its next round.
    void check_against_reference(const GeneralCase& c, bool json_lines = false, unsigned jobs = 0) {
        // The reference gets the same row and the same format as the job. Its result picks the
        // branch below, so a job that succeeds where it should fail is caught as surely as the
        // reverse.
        const ExpectedGeneralSplit expected =
            expected_general_split(c.document, c.pointer, c.segment_size, c.max_bytes,
                                   written_line_ending, json_lines, c.lines_input);
        const JobRun run = split_with(c, false, nullptr, json_lines, jobs);
        const std::string extension = json_lines ? ".jsonl" : ".json";
        using Result = ExpectedGeneralSplit::Result;
        // A job that fails reports its error as its last status, so this is the text that the
        // branches below examine.
        const std::string last = run.reporter.last_status();
        switch (expected.result) {
        case Result::files: {
            // Checked first and fatally, so that a job that failed shows its own message and not a
            // list of absent files.
            ASSERT_FALSE(run.outcome.exception_Occured) << last;
            ASSERT_EQ(run.outcome.total_segments, static_cast<std::int64_t>(expected.files.size()));
            // The complete list of names is built and compared, so a surplus file or a temporary
            // one left behind fails the test just as an absent one does. Numbering starts at 1.
            std::vector<std::string> names;
            for (std::size_t k = 1; k <= expected.files.size(); ++k) {
                names.push_back("data_segment_" + std::to_string(k) + extension);
            }
            // Text order differs from number order once there are ten files: data_segment_10.json
            // sorts before data_segment_2.json.
            std::sort(names.begin(), names.end());
            ASSERT_EQ(output_files(), names);
            for (std::size_t k = 0; k < expected.files.size(); ++k) {
                EXPECT_EQ(output("data_segment_" + std::to_string(k + 1) + extension),
                          expected.files[k])
                    << "file " << k + 1;
                // The limit covers the whole file, with brackets, indentation and line ends, not
                // just the entries. Measuring the reference's file is enough, since the comparison
                // above ties the job's file to it.
                if (c.max_bytes != 0) {
                    EXPECT_LE(expected.files[k].size(), c.max_bytes);
                }
            }
            // An empty array is a success with no files, and the last status has to say why
            // nothing was written.
            if (expected.files.empty()) {
                EXPECT_EQ(last, "Nothing to split: the array '" + c.pointer + "' is empty");
            }
            // Leaves before the checks at the end of the function, which hold for failures only;
            // the other cases break and reach them.
            return;
        }
        // The first opening also matches "Error: invalid JSON Lines", as it is only a prefix. The
        // second one admits a message about the path in place of one about the text.
        case Result::invalid_json:
            EXPECT_TRUE(last.starts_with("Error: invalid JSON") ||
                        last.starts_with("Error: the path '"))
                << last;
            if (expected.bad_line != 0) {
                EXPECT_NE(last.find(" at line " + std::to_string(expected.bad_line) + ", "),
                          std::string::npos)
                    << last;
            }
            break;
        case Result::not_found:
            EXPECT_TRUE(last.starts_with("Error: the path '" + c.pointer + "' names nothing: "))
                << last;
            break;
        case Result::not_an_array:
            EXPECT_TRUE(last.starts_with("Error: the path '" + c.pointer + "' names ")) << last;
            EXPECT_NE(last.find(", not an array, at line "), std::string::npos) << last;
            break;
        case Result::duplicate_member:
            EXPECT_TRUE(last.starts_with("Error: duplicate member '")) << last;
            break;
        // The index counts from 0, so the second entry is reported as index 1. The limit is looked
        // for separately because the sizes that stand between depend on the entry.
        case Result::entry_too_large:
            EXPECT_TRUE(last.starts_with("Error: the entry at index " +
                                         std::to_string(expected.too_large_index) + " takes "))
                << last;
            EXPECT_NE(last.find("more than the limit of " + std::to_string(c.max_bytes) +
                                " bytes per file"),
                      std::string::npos)
                << last;
            break;
        }
        // Only failures arrive here. Nothing may be left in the folder, even when earlier entries
        // would have fitted in files before the one that is too large.
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_TRUE(output_files().empty());
    }
};

TEST_P(GeneralSplitTest, WritesWhatTheReferenceExpects) {
    check_against_reference(GetParam());
}

// The same as JSON Lines: each entry compact on a line of its own, LF on every platform.
TEST_P(GeneralSplitTest, WritesWhatTheReferenceExpectsAsJsonLines) {
    check_against_reference(GetParam(), true);
}

// On the job's thread alone, and on eight threads, pretty-printed and as JSON Lines.
TEST_P(GeneralSplitTest, WritesWhatTheReferenceExpectsOnOneThreadAndOnEight) {
    // Four runs for a row: two formats, each with one thread and with eight. The reference takes
    // no thread count, so the results must be the same bytes whatever the number.
    for (const bool json_lines : {false, true}) {
        for (const unsigned jobs : {1u, 8u}) {
            SCOPED_TRACE(std::to_string(jobs) + (json_lines ? " threads, JSON Lines" : " threads"));
            check_against_reference(GetParam(), json_lines, jobs);
            // The runs share one output folder, and the helper compares its complete listing.
            // Files of the previous run, with the other extension or simply more of them, would
            // make the next comparison fail.
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());
        }
    }
}

// A class of its own lets GoogleTest give these tests a smaller set of rows, as parameters are
// attached to a suite by its name.
class SizeBoundaryTest : public GeneralSplitTest {};

// At a limit where one byte more or less changes the plan: the size of the file of the first
// two entries takes them both, one byte less leaves the second for the next file.
TEST_P(SizeBoundaryTest, SizeLimitAtTheExactBoundaryBothWays) {
    // A copy, because the loop replaces both limits of the row.
    GeneralCase c = GetParam();
    for (const bool json_lines : {false, true}) {
        SCOPED_TRACE(json_lines ? "JSON Lines" : "JSON");
        // Measures the file of the first two entries with no byte limit, in the format under test,
        // since compact entries give another size than pretty-printed ones. The literal 2 is used
        // instead of the row's size, which the first round overwrites.
        const ExpectedGeneralSplit by_two = expected_general_split(
            c.document, c.pointer, 2, 0, written_line_ending, json_lines, c.lines_input);
        // More than any array in the table holds, so the byte limit alone decides where the files
        // end.
        c.segment_size = 1000;
        for (const std::uint64_t limit : {by_two.files[0].size(), by_two.files[0].size() - 1}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            c.max_bytes = limit;
            const ExpectedGeneralSplit expected =
                expected_general_split(c.document, c.pointer, c.segment_size, limit,
                                       written_line_ending, json_lines, c.lines_input);
            // With one byte less, a later entry may be too large for a file of its own; then there
            // are no entry counts to look at, and the helper below checks the error instead. Where
            // there are files, this makes sure that the limit really lies on the boundary: two
            // entries at the exact size, one entry just under it.
            if (expected.result == ExpectedGeneralSplit::Result::files) {
                EXPECT_EQ(expected.entries[0], limit == by_two.files[0].size() ? 2 : 1);
            }
            check_against_reference(c, json_lines);
            // Makes room for the next limit, whose files may be fewer and must be alone in the
            // folder.
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());
        }
    }
}

// A dry run plans exactly the files a real run writes, and writes nothing.
TEST_P(GeneralSplitTest, DryRunPlansTheFilesAndWritesNothing) {
    const GeneralCase& c = GetParam();
    const ExpectedGeneralSplit expected =
        expected_general_split(c.document, c.pointer, c.segment_size, c.max_bytes,
                               written_line_ending, false, c.lines_input);
    // The folder is removed so that the check after the run can tell whether a dry run creates it;
    // an empty folder left in place would prove less.
    std::filesystem::remove_all(out());
    std::vector<PlannedFile> planned;
    const JobRun run = split_with(c, true, &planned);
    EXPECT_FALSE(std::filesystem::exists(out()));
    // A refused dry run must not have reported a single file, so the error has to be known before
    // the first call of the callback, even if it concerns the last entry.
    if (expected.result != ExpectedGeneralSplit::Result::files) {
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_TRUE(planned.empty());
        return;
    }
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    // Fatal, because the loop below indexes the reference's files and entry counts by the number
    // of planned files.
    ASSERT_EQ(planned.size(), expected.files.size());
    EXPECT_EQ(run.outcome.total_segments, static_cast<std::int64_t>(planned.size()));
    // The plan must come in file order, with names numbered from 1. Since the real run is held to
    // the same reference, equal byte counts here mean that the plan foretells the real sizes.
    for (std::size_t k = 0; k < planned.size(); ++k) {
        EXPECT_EQ(planned[k].name, "data_segment_" + std::to_string(k + 1) + ".json");
        EXPECT_EQ(planned[k].entries, expected.entries[k]);
        EXPECT_EQ(planned[k].bytes, expected.files[k].size());
    }
}

// The row's name takes the place of GoogleTest's running number in the test name, so a failing row
// can be found and run alone by its name.
INSTANTIATE_TEST_SUITE_P(Cases, GeneralSplitTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
// Only rows with a third entry take part here, so the suite runs fewer tests than the one above.
INSTANTIATE_TEST_SUITE_P(Cases, SizeBoundaryTest, ::testing::ValuesIn(cases_with_a_boundary()),
                         [](const auto& info) { return std::string(info.param.name); });

// The exact messages of the failures a user meets.
TEST_F(SplitJobTest, GeneralSplitMessages) {
    // Runs one document through the job and returns the last status. The size of 10 exceeds the
    // length of the arrays below, so the entry count has no part in the outcomes.
    const auto last_error = [&](std::string_view document, std::string pointer,
                                std::uint64_t max_bytes = 0) {
        SplitOptions options;
        options.path = std::move(pointer);
        options.max_bytes = max_bytes;
        return run_split(write_input(document), out(), 10, options).reporter.last_status();
    };
    // Positions point at the value that the path names. The 5 stands at byte 19 counted from 0,
    // which is column 20 counted from 1.
    EXPECT_EQ(last_error(R"({"data": {"items": 5}})", "/data/items"),
              "Error: the path '/data/items' names a number, not an array, at line 1, column 20 "
              "(byte 19)");
    // An absent member has no position of its own, so the message gives the end of the object that
    // lacks it: its closing brace is byte 21.
    EXPECT_EQ(last_error(R"({"data": {"other": []}})", "/data/items"),
              "Error: the path '/data/items' names nothing: the object '/data' has no member "
              "'items'; it ends at line 1, column 22 (byte 21)");
    // Here the path goes on below a string. The position is that of the value where the walk
    // stops, byte 9, and the message quotes the part of the pointer that did lead somewhere.
    EXPECT_EQ(last_error(R"({"data": "text"})", "/data/items"),
              "Error: the path '/data/items' names nothing: '/data' is a string, which has no "
              "'items', at line 1, column 10 (byte 9)");
    // Indexes count from 0, so in an array of two entries "/2" is one past the end. The position
    // is the array's closing bracket, byte 9.
    EXPECT_EQ(last_error("[[1], [2]]", "/2"),
              "Error: the path '/2' names nothing: the array '' has 2 entries and no entry '2'; "
              "it ends at line 1, column 10 (byte 9)");
    // In a pointer "~0" stands for '~' and "~1" for '/', so "/a~0b~1c" finds the member "a~b/c".
    // The message repeats the pointer as it was given, with its escapes.
    EXPECT_EQ(last_error(R"({"a~b/c": 5})", "/a~0b~1c/d"),
              "Error: the path '/a~0b~1c/d' names nothing: '/a~0b~1c' is a number, which has no "
              "'d', at line 1, column 11 (byte 10)");
    EXPECT_EQ(last_error("7", ""),
              "Error: the path '' names a number, not an array, at line 1, column 1 (byte 0)");
    EXPECT_EQ(last_error("[1]", "a"),
              "Error: the path 'a' is not a JSON Pointer: it must be empty or begin with '/'");
    // The character position counts from 1 within the pointer, not the document: '/', 'a', then
    // the '~' as the third.
    EXPECT_EQ(last_error("[1]", "/a~2"), "Error: the path '/a~2' is not a JSON Pointer: '~' "
                                         "must be followed by 0 or 1 (at character 3)");
    // A member the pointer follows, again in its object (at any level, also written with
    // escapes, also after what the first one names turned out no array), is refused at the
    // second: readers that keep the last of two would not see what the files hold.
    EXPECT_EQ(last_error(R"({"a":[1,2,3,4],"a":[9]})", "/a"),
              "Error: duplicate member 'a' at line 1, column 16 (byte 15)");
    // The array is complete and its object closed before the second "d" comes at byte 15. A scan
    // that stopped once it had found the array would miss it.
    EXPECT_EQ(last_error(R"({"d":{"a":[1]},"d":{}})", "/d/a"),
              "Error: duplicate member 'd' at line 1, column 16 (byte 15)");
    EXPECT_EQ(last_error(R"({"d":{"a":[1],"a":[2]}})", "/d/a"),
              "Error: duplicate member 'a' at line 1, column 15 (byte 14)");
    // Only the first "b" pair counts, as both stand in the object that the path goes through. The
    // "b" in the second entry of "x" belongs to another object and is no duplicate.
    EXPECT_EQ(last_error(R"({"x":[{"b":[1],"b":[3]},{"b":[2]}]})", "/x/0/b"),
              "Error: duplicate member 'b' at line 1, column 16 (byte 15)");
    EXPECT_EQ(last_error(R"({"a":[1,2],"\u0061":[9]})", "/a"),
              "Error: duplicate member 'a' at line 1, column 12 (byte 11)");
    // Columns count characters and bytes count bytes. The é takes two bytes in UTF-8, so the
    // second name, at byte 10, is in column 10 and not in column 11.
    EXPECT_EQ(last_error("{\"\xC3\xA9\":[1],\"\\u00e9\":[2]}", "/\xC3\xA9"),
              "Error: duplicate member '\xC3\xA9' at line 1, column 10 (byte 10)");
    // The two names differ only in the case of their hex digits. Each surrogate pair stands for
    // one character, which the message prints as four bytes of UTF-8.
    EXPECT_EQ(last_error(R"({"\ud83d\ude00":[1],"\uD83D\uDE00":[2]})", "/\xF0\x9F\x98\x80"),
              "Error: duplicate member '\xF0\x9F\x98\x80' at line 1, column 21 (byte 20)");
    // The first "a" is a number, which alone would give "not an array". The repetition takes
    // precedence over that message.
    EXPECT_EQ(last_error(R"({"a":1,"a":[1]})", "/a"),
              "Error: duplicate member 'a' at line 1, column 8 (byte 7)");
    // The same precedence where the first "a" lacks the member "b": the duplicate is reported, not
    // a path that names nothing.
    EXPECT_EQ(last_error(R"({"a":{"x":1},"a":{"b":[1]}})", "/a/b"),
              "Error: duplicate member 'a' at line 1, column 14 (byte 13)");
    EXPECT_EQ(last_error(R"({"":[1,2],"":[3]})", "/"),
              "Error: duplicate member '' at line 1, column 11 (byte 10)");
    // With a byte limit the duplicate must still be found, here after another member in between.
    // Byte 21 is the quote that opens the second "a".
    EXPECT_EQ(last_error(R"({"a":[1,2,3,4],"b":0,"a":[9]})", "/a", 30),
              "Error: duplicate member 'a' at line 1, column 22 (byte 21)");
    // The entry is 12 letters and spaces plus two quotes, so 14 bytes. Alone in a file it needs 6
    // more bytes and three line ends: 23 with LF and 26 with CR LF, both over 20.
    EXPECT_EQ(last_error("[1, \"a long entry\"]", "", 20),
              "Error: the entry at index 1 takes 14 bytes as written, " +
                  std::to_string(14 + 6 + 3 * written_line_ending.size()) +
                  " in a file of its own: more than the limit of 20 bytes per file (at line 1, "
                  "column 5 (byte 4))");
    // The same sum for an entry of one byte: 1 + 6 + 3 = 10 with LF. The text must also use the
    // singular, "1 byte", for the entry and for the limit.
    EXPECT_EQ(last_error("[1]", "", 1),
              "Error: the entry at index 0 takes 1 byte as written, " +
                  std::to_string(1 + 6 + 3 * written_line_ending.size()) +
                  " in a file of its own: more than the limit of 1 byte per file (at line 1, "
                  "column 2 (byte 1))");
    // The folder is not emptied between the calls above, so this one check covers them together.
    EXPECT_TRUE(output_files().empty());
}

// JSON Lines input's faults, word for word: each names its line, and nothing is written. A
// path makes no sense with JSON Lines, and is refused before the file is read.
TEST_F(SplitJobTest, JsonLinesMessages) {
    const auto last_error = [&](std::string_view document) {
        SplitOptions options;
        options.input_format = SplitOptions::Format::json_lines;
        return run_split(write_input(document), out(), 10, options).reporter.last_status();
    };
    // Lines "1" and its line feed take bytes 0 and 1, so the blank line starts at byte 2.
    EXPECT_EQ(last_error("1\n\n2\n"),
              "Error: invalid JSON Lines at line 2, column 1 (byte 2): a blank line; every line "
              "holds one value, and one line feed at most ends the file");
    // A line that holds only a carriage return is blank too. The file's last value may be followed
    // by one line end, but the second makes a third line, which starts at byte 6.
    EXPECT_EQ(last_error("1\r\n2\r\n\r\n"),
              "Error: invalid JSON Lines at line 3, column 1 (byte 6): a blank line; every line "
              "holds one value, and one line feed at most ends the file");
    // The position is the line feed itself, byte 9, where the line ends with its brackets still
    // open. As plain JSON the value would be valid over two lines.
    EXPECT_EQ(last_error("{\"a\": [1,\n2]}\n"),
              "Error: invalid JSON Lines at line 1, column 10 (byte 9): the line ends inside a "
              "value; every line holds one whole value");
    // The second line starts at byte 2, so the value "b" is at column 5 and byte 6.
    EXPECT_EQ(last_error("1\n\"a\" \"b\"\n"),
              "Error: invalid JSON Lines at line 2, column 5 (byte 6): a second value on the "
              "line; every line holds one value");
    // A value that is malformed in itself is reported as invalid JSON, while the messages above,
    // about how values are laid out on lines, say JSON Lines. The position still counts lines and
    // bytes through the whole input.
    EXPECT_EQ(last_error("1\n{\"a\": tru}\n"),
              "Error: invalid JSON at line 2, column 7 (byte 8): invalid literal");
    // Far down: the millionth line, after 2 MB of valid ones (the fast scan turns it down, the
    // exact one counts the lines).
    std::string many;
    for (int line = 1; line < 1000000; ++line) {
        many += "1\n";
    }
    // The loop wrote 999,999 lines of two bytes, so this line starts at byte 1,999,998. Its
    // closing bracket, where a value is expected, is three bytes on: byte 2,000,001, column 4.
    many += "[1,]\n2\n";
    EXPECT_EQ(last_error(many),
              "Error: invalid JSON at line 1000000, column 4 (byte 2000001): expected a value");
    EXPECT_TRUE(output_files().empty());

    SplitOptions with_path;
    with_path.input_format = SplitOptions::Format::json_lines;
    // A path that is set but empty still counts as a path, so it is refused as well.
    with_path.path = "";
    const JobRun refused = run_split(write_input("1\n"), out(), 10, with_path);
    // The whole list of statuses is compared, not just the last one: the refusal must be the only
    // thing reported, with no progress messages before it.
    EXPECT_EQ(refused.reporter.statuses(),
              std::vector<std::string>{"Error: JSON Lines input takes no path: its lines are the "
                                       "entries to cut"});
    EXPECT_TRUE(output_files().empty());
}

} // namespace
} // namespace tranchette::tests

namespace tranchette::tests {
namespace {

// A random value of at most `depth` levels, written with random white space (spaces, tabs,
// CR LF) and the escapes that change sizes as written ("\/", "\\", "\"", "\u00e9").
class DocumentMaker {
public:
    // A fixed seed makes a failing round come back when the test is run again.
    explicit DocumentMaker(std::uint64_t seed) : random_(seed) {}

    // Cases 0 to 4 do not recurse, and at depth 0 only these can be drawn, which ends the
    // recursion. Above that the draw is from 0 to 7, where 5 and 6 make an array and 7, the
    // default, an object.
    std::string value(int depth) {
        switch (pick(depth > 0 ? 8 : 5)) {
        case 0:
            return number();
        case 1:
            return string();
        case 2:
            return std::vector<std::string>{"true", "false", "null"}[pick(3)];
        case 3:
        case 4:
            return pick(2) == 0 ? "[]" : "{" + white() + "}";
        case 5:
        case 6: {
            std::string text = "[" + white();
            // Zero to three elements. Zero gives an empty array that may have white space between
            // its brackets, which the "[]" above does not have.
            const int n = static_cast<int>(pick(4));
            for (int i = 0; i < n; ++i) {
                // The comma goes before each element but the first, so no trailing comma can make
                // the text invalid.
                text += (i > 0 ? "," + white() : "") + value(depth - 1) + white();
            }
            return text + "]";
        }
        default: {
            std::string text = "{" + white();
            const int n = static_cast<int>(pick(4));
            for (int i = 0; i < n; ++i) {
                // Names come from a small stock and can repeat within an object. That is allowed
                // here, because the random tests point only through names they write themselves.
                text += (i > 0 ? "," + white() : "") + string() + white() + ":" + white() +
                        value(depth - 1) + white();
            }
            return text + "}";
        }
        }
    }
    std::string white() {
        // The empty string is listed three times among ten, so about three gaps in ten have no
        // white space.
        static const std::vector<std::string> whites = {"",   "",   "",     " ",      "  ",
                                                        "\t", "\n", "\r\n", "\n    ", " \r\n\t "};
        return whites[pick(whites.size())];
    }
    // A number from 0 to n - 1, so n must not be 0. The remainder is used in place of a standard
    // distribution, whose results may differ between standard libraries for the same seed.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

private:
    std::string number() {
        // Kept as text, so that values beyond a double or a 64-bit integer reach the document
        // exactly as spelled here.
        static const std::vector<std::string> numbers = {
            "0", "-1", "3.25", "1e400", "-0.5E-7", "123456789012345678901234567890"};
        return numbers[pick(numbers.size())];
    }
    std::string string() {
        // Each piece is complete string content as it stands in the document; "\\/" here is the
        // two characters "\/" there. Any sequence of pieces is therefore a valid string. The é
        // occurs both escaped and raw, six bytes against two.
        static const std::vector<std::string> pieces = {"a", "\\/", "\\\\", "\\\"", "\\u00e9",
                                                        "é", "/",   " ",    "\\n",  "x\\/\\/y"};
        std::string text = "\"";
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
            text += pieces[pick(pieces.size())];
        }
        return text + "\"";
    }

    // Each draw advances this state, so the order of the calls determines the documents: one more
    // draw anywhere changes those that follow it.
    std::mt19937_64 random_;
};

// Random documents, random pointers into them and random limits, by count and by bytes: each
// file the engine writes is byte for byte the one the reference builds, on every instruction
// set this machine has.
TEST_F(SplitJobTest, RandomGeneralSplitsAgreeWithTheReference) {
    for (const InstructionSet set : instruction_sets_here()) {
        SCOPED_TRACE(name_of(set));
        // A named object, so that it lives to the end of this pass through the loop; an unnamed
        // temporary would be gone before the first round.
        const InstructionSetLimit limit(set);
        // Created anew for each instruction set with the same seed, so that the sets meet the same
        // 150 rounds and can be compared.
        DocumentMaker maker(7);
        for (int round = 0; round < 150; ++round) {
            std::string entries = "[" + maker.white();
            const int n = static_cast<int>(maker.pick(7));
            for (int i = 0; i < n; ++i) {
                entries += (i > 0 ? "," + maker.white() : "") + maker.value(3) + maker.white();
            }
            entries += "]";
            std::string document;
            std::string pointer;
            // The array is the document itself, a member two levels down with siblings around it,
            // or the second entry of an outer array. In the first case the pointer stays empty.
            switch (maker.pick(3)) {
            case 0:
                document = maker.white() + entries + maker.white();
                break;
            case 1:
                document = "{\"before\": " + maker.value(2) + ", \"a/b\": {\"x~y\": " + entries +
                           "}, \"after\": [" + maker.value(2) + "]}";
                // Reads as the member "a/b" and in it "x~y": "~1" is a slash and "~0" a tilde.
                pointer = "/a~1b/x~0y";
                break;
            default:
                document = "[" + maker.value(2) + "," + maker.white() + entries + "]";
                pointer = "/1";
                break;
            }
            const auto segment_size = static_cast<std::int64_t>(1 + maker.pick(4));
            // One file with the whole array. It confirms that the generated document and pointer
            // are good, and its size gives the scale for the random byte limit.
            const ExpectedGeneralSplit whole =
                expected_general_split(document, pointer, 1000, 0, written_line_ending);
            ASSERT_EQ(whole.result, ExpectedGeneralSplit::Result::files) << document;
            // No limit in about a third of the rounds, and also for an empty array, which has no
            // first file to measure. Otherwise the limit lies between 1 and the whole file's size
            // plus 10, so it ranges from too small for any entry to more than the array needs.
            const std::uint64_t max_bytes = maker.pick(3) == 0 || whole.files.empty()
                                                ? 0
                                                : 1 + maker.pick(whole.files[0].size() + 10);
            const bool json_lines = maker.pick(3) == 0;
            const ExpectedGeneralSplit expected = expected_general_split(
                document, pointer, segment_size, max_bytes, written_line_ending, json_lines);
            SplitOptions options;
            options.path = pointer;
            options.max_bytes = max_bytes;
            if (json_lines) {
                options.format = SplitOptions::Format::json_lines;
            }
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());
            const JobRun run = run_split(write_input(document), out(), segment_size, options);
            SCOPED_TRACE("round " + std::to_string(round) + ", size " +
                         std::to_string(segment_size) + ", max bytes " + std::to_string(max_bytes) +
                         ": " + document);
            // The only failure that can be expected here, since the check on `whole` has already
            // ruled out an invalid document or pointer.
            if (expected.result == ExpectedGeneralSplit::Result::entry_too_large) {
                EXPECT_TRUE(run.reporter.last_status().starts_with(
                    "Error: the entry at index " + std::to_string(expected.too_large_index) +
                    " takes "))
                    << run.reporter.last_status();
                EXPECT_TRUE(output_files().empty());
                // There are no files to compare in this round, and the assertion that follows
                // would take the expected error for a failure.
                continue;
            }
            ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
            ASSERT_EQ(output_files().size(), expected.files.size());
            for (std::size_t k = 0; k < expected.files.size(); ++k) {
                ASSERT_EQ(output("data_segment_" + std::to_string(k + 1) +
                                 (json_lines ? ".jsonl" : ".json")),
                          expected.files[k])
                    << "file " << k + 1;
            }
        }
    }
}

// The two scans cut the same runs by size (a document the exact scan validates after the fast
// one turned it down, when a read failed say, gets the same files), and when nothing but
// closing brackets follows the array, the envelope they work out is the files' own, so the
// job needs no second scan: a file of the one entry "0" is the envelope and a byte.
TEST(RunsBySize, BothScansCutTheSameRunsAndWorkOutTheEnvelope) {
    // Used for all 300 rounds, so each round goes on from where the previous one left the random
    // sequence.
    DocumentMaker maker(11);
    for (int round = 0; round < 300; ++round) {
        std::string entries = "[";
        entries.append(maker.white());
        const int n = static_cast<int>(maker.pick(7));
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                entries.append(",").append(maker.white());
            }
            entries.append(maker.value(3)).append(maker.white());
        }
        entries += "]";
        // Drawn once and kept, as are the shape and the white space, because the document is built
        // a second time below around another array and must have the same surroundings.
        const std::string before = maker.value(2);
        const std::size_t shape = maker.pick(4);
        const std::string white = maker.white();
        // (Appended piece by piece: GCC 12 warns wrongly about "..." + std::string here.)
        const auto document_with = [&](const std::string& array) {
            // Puts the given array in the surroundings chosen for this round. It draws nothing
            // random itself, so two calls differ only in the array.
            std::string text;
            switch (shape) {
            case 0:
                text.append(white).append(array).append(white);
                break;
            case 1:
                text.append("{\"before\": ").append(before).append(", \"a/b\": {\"x~y\": ");
                text.append(array).append("}}");
                break;
            case 2:
                text.append("[").append(before).append(",").append(white).append(array);
                text.append("]");
                break;
            default: // something follows the array
                text.append("{\"a/b\": {\"x~y\": ").append(array).append(", \"after\": ");
                text.append(before).append("}}");
                break;
            }
            return text;
        };
        // Shapes 1 and 3 share a pointer, as their array has the same name in both and only what
        // follows it differs. In shape 2 `before` is entry 0, so the array is entry 1.
        const std::string pointer = shape == 0 ? "" : shape == 2 ? "/1" : "/a~1b/x~0y";
        const std::string document = document_with(entries);
        const std::uint64_t max_bytes = 1 + maker.pick(400);
        const auto max_entries = static_cast<std::int64_t>(1 + maker.pick(4));
        for (const bool compact : {false, true}) {
            SCOPED_TRACE(document + (compact ? " (JSON Lines)" : "") + ", limit " +
                         std::to_string(max_bytes));
            // Runs one scan directly, without a job, and returns what it worked out. The path,
            // sizing and index are new for each call, so nothing from the first scan can reach the
            // second.
            const auto sized = [&](bool fast) {
                ArrayAtPath path;
                EXPECT_FALSE(parse_json_pointer(pointer, path.pointer));
                // Carries the limits in and the results out: the runs, the entry that is too large
                // and the envelope's size are read from the same object afterwards.
                RunSizing sizing;
                sizing.max_bytes = max_bytes;
                sizing.max_entries = max_entries;
                sizing.compact = compact;
                CollectionIndex index;
                bool valid = true;
                // Only the fast scan receives `valid`, through which it can turn a document down;
                // for the exact scan it simply stays true.
                const JobResult error =
                    fast ? index_collection_fast(document, INT64_MAX, index, {}, valid, {}, &path,
                                                 &sizing)
                         : index_collection_exact(document, INT64_MAX, index, {}, &path, &sizing);
                // Without this, two scans that both gave up would return equal, empty results and
                // pass for agreement. It is not an ASSERT because this lambda returns a value.
                EXPECT_TRUE(valid && !error && path.found);
                return sizing;
            };
            const RunSizing fast = sized(true);
            const RunSizing exact = sized(false);
            // Fatal, because the loop below uses one index for both lists.
            ASSERT_EQ(fast.runs.size(), exact.runs.size());
            for (std::size_t k = 0; k < fast.runs.size(); ++k) {
                EXPECT_EQ(std::tuple(fast.runs[k].span.begin, fast.runs[k].span.end,
                                     fast.runs[k].entries, fast.runs[k].bytes),
                          std::tuple(exact.runs[k].span.begin, exact.runs[k].span.end,
                                     exact.runs[k].entries, exact.runs[k].bytes));
            }
            // Compared before the contents, so that a scan that alone finds an entry too large is
            // noticed; the block below runs only when both have found one.
            EXPECT_EQ(fast.too_large.has_value(), exact.too_large.has_value());
            if (fast.too_large && exact.too_large) {
                EXPECT_EQ(std::tuple(fast.too_large->index, fast.too_large->size,
                                     fast.too_large->alone, fast.too_large->at),
                          std::tuple(exact.too_large->index, exact.too_large->size,
                                     exact.too_large->alone, exact.too_large->at));
            }
            // Must agree in every shape and format, including those where the value is not
            // compared with a real file below.
            EXPECT_EQ(fast.cut_for_envelope, exact.cut_for_envelope);
            // Left out are compact output and shape 3, where a further member stands after the
            // array.
            if (!compact && shape != 3) {
                const ExpectedGeneralSplit one =
                    expected_general_split(document_with("[0]"), pointer, 1, 0, "\n");
                // For a top-level array the file takes 10 bytes with LF: the "0", 6 other bytes
                // and three line ends. The envelope is then 9. The reference is asked for LF on
                // each platform because the sizing above was given no line ending.
                ASSERT_EQ(one.files.size(), 1u);
                EXPECT_EQ(fast.cut_for_envelope, one.files[0].size() - 1);
            }
        }
    }
}

// Entries longer than the pieces the passes read (256 KiB), with "\/" split across the end of
// a piece and of a block, cut at limits one byte either side of a file's exact size.
TEST_F(SplitJobTest, SizeLimitsHoldAcrossLongEntries) {
    // 262,144 bytes. The lengths of the strings below are derived from it, so it must equal the
    // size of the pieces that the passes read.
    const std::size_t piece = std::size_t{256} << 10;
    // The array's '[' is at byte 10 ({"items": [), so its entries' text starts at 11 and a
    // piece of the sizing pass ends every 256 KiB after that.
    std::string document = "{\"items\": [";
    // The first entry's backslash of "\/" is the last byte of the first piece (and block), its
    // slash the first byte of the next.
    const std::string first = "\"" + std::string(piece - 2, 'a') + "\\/yz\"";
    // The second entry is longer than a piece as well, with its own "\/" after 262,207 letters, so
    // it runs over a piece's end wherever it starts. The short third entry is the one that a limit
    // one byte too small pushes into another file.
    document += first + ", {\"k\": [1, 2, \"" + std::string(piece + 63, 'q') + "\\/\"]}, 7]}";
    for (const bool json_lines : {false, true}) {
        SCOPED_TRACE(json_lines ? "JSON Lines" : "JSON");
        // Asks the reference about the same document and format each time, with only the entry
        // count and byte limit changing.
        const auto expect = [&](std::int64_t size, std::uint64_t limit) {
            return expected_general_split(document, "/items", size, limit, written_line_ending,
                                          json_lines);
        };
        const ExpectedGeneralSplit all = expect(1000, 0);
        ASSERT_EQ(all.files.size(), 1u);
        const ExpectedGeneralSplit by_two = expect(2, 0);
        // At the full size one file takes all three entries, and a byte less moves the 7 to a
        // second file. At the size for two the 7 also stands alone, and a byte less moves the
        // second entry, which then shares its file with the 7.
        for (const std::uint64_t limit :
             {std::uint64_t{all.files[0].size()}, std::uint64_t{all.files[0].size() - 1},
              std::uint64_t{by_two.files[0].size()}, std::uint64_t{by_two.files[0].size() - 1}}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            const ExpectedGeneralSplit expected = expect(1000, limit);
            // Each limit is about two pieces long and no entry is much longer than one, so an
            // entry that is too large is never the expected outcome here.
            ASSERT_EQ(expected.result, ExpectedGeneralSplit::Result::files);
            SplitOptions options;
            options.path = "/items";
            options.max_bytes = limit;
            if (json_lines) {
                options.format = SplitOptions::Format::json_lines;
            }
            std::filesystem::remove_all(out());
            std::filesystem::create_directory(out());
            const JobRun run = run_split(write_input(document), out(), 1000, options);
            ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
            ASSERT_EQ(output_files().size(), expected.files.size());
            for (std::size_t k = 0; k < expected.files.size(); ++k) {
                EXPECT_EQ(output("data_segment_" + std::to_string(k + 1) +
                                 (json_lines ? ".jsonl" : ".json")),
                          expected.files[k]);
            }
        }
    }
}

// Record mode with a size limit: the same files as the general split of "/value" in a
// document that holds "@odata.context" and "value" alone, in that order. Other top-level
// members, arrays before and after "value" among them, change nothing.
TEST_F(SplitJobTest, RecordModeKeepsToASizeLimit) {
    std::string document = R"({"@odata.context": "https:\/\/x\/$metadata", "value": [)";
    for (int i = 0; i < 30; ++i) {
        // The names are 0 to 6 letters long and the ids have one or two digits, so the records
        // differ in size and files under one limit need not hold equal numbers of them.
        document += (i > 0 ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) +
                    R"(, "name": ")" + std::string(static_cast<std::size_t>(i % 7), 'n') +
                    R"(", "list": [)" + std::to_string(i) + "]}";
    }
    document += "]}";
    std::string with_others = R"({"before": [1, [2]], )";
    // Copies the document without its first and last byte, the outer braces, so that its two
    // members stand between "before" and "after" in a new object.
    with_others.append(document, 1, document.size() - 2);
    with_others += R"(, "after": [3, {"x": [4]}]})";
    // At 220 bytes each file holds one record: the longest such file takes 197 bytes with LF
    // line ends and 209 with CR LF, so the limit holds on both.
    for (const std::uint64_t limit : {220u, 333u, 1000u}) {
        // With 1000 the byte limit alone cuts the 30 records; with 3 the count can end a file
        // before the bytes do.
        for (const std::int64_t size : {3, 1000}) {
            // Built once from the plain document and used for both inputs, which is what shows
            // that the additional members change nothing.
            const ExpectedGeneralSplit expected =
                expected_general_split(document, "/value", size, limit, written_line_ending);
            ASSERT_EQ(expected.result, ExpectedGeneralSplit::Result::files);
            for (const std::string& input : {document, with_others}) {
                SCOPED_TRACE("limit " + std::to_string(limit) + ", size " + std::to_string(size) +
                             (input == document ? "" : ", with other members"));
                // No path is set, which is what selects record mode; the reference, which was
                // given "/value", must still agree.
                SplitOptions options;
                options.max_bytes = limit;
                std::filesystem::remove_all(out());
                std::filesystem::create_directory(out());
                const JobRun run = run_split(write_input(input), out(), size, options);
                ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
                // The third status gives the number of records, which must not include entries of
                // the arrays around "value".
                EXPECT_EQ(run.reporter.statuses()[2], "Total Items: 30");
                ASSERT_EQ(output_files().size(), expected.files.size());
                for (std::size_t k = 0; k < expected.files.size(); ++k) {
                    EXPECT_EQ(output("data_segment_" + std::to_string(k + 1) + ".json"),
                              expected.files[k]);
                }
            }
        }
    }
}

// Media mode cuts each element's "Media": one limit for files whose elements differ, JSON
// Lines and a dry run are not offered there, and the job says what to do instead, before
// writing anything (a dry run leaves even the output folder as it was).
TEST_F(SplitJobTest, MediaModeRefusesASizeLimitJsonLinesAndADryRun) {
    // Options that media mode turns down, with the exact message. Each row changes one option
    // only, so the message can concern nothing else.
    struct Refused {
        SplitOptions options;
        std::string message;
    };
    std::vector<Refused> refused(3);
    refused[0].options.max_bytes = 1000;
    refused[0].message = "Error: a size limit per file does not apply in media mode; give the "
                         "path of the array to cut instead";
    refused[1].options.format = SplitOptions::Format::json_lines;
    refused[1].message = "Error: JSON Lines are not written in media mode; give the path of the "
                         "array to cut instead";
    refused[2].options.dry_run = true;
    refused[2].message = "Error: a dry run is not available in media mode; give the path of the "
                         "array to cut instead";
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        std::vector<PlannedFile> planned;
        // A copy, because the row is const and the callback has to write to this round's vector.
        SplitOptions options = r.options;
        options.planned_file = [&](const PlannedFile& file) { planned.push_back(file); };
        // Put in the folder before the job starts. Finding it afterwards, and nothing else, shows
        // that the refused job neither wrote files nor cleared any away.
        write_file(out() / ".data_segment_0_0.json.0123456789abcdef.tmp", "leftover");
        const JobRun run = run_split(write_input(media_document({2, 3})), out(), 2, options);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.reporter.last_status(), r.message);
        EXPECT_EQ(output_files(),
                  std::vector<std::string>{".data_segment_0_0.json.0123456789abcdef.tmp"});
        EXPECT_TRUE(planned.empty());
    }
}

// A name the output folder does not take is refused before any file is written, by a dry run
// as by the job itself: the longest is the last, whose number has the most digits (files 1 to
// 9 would fit in 255 here, file 10 is one over).
TEST_F(SplitJobTest, NamesTooLongForTheFolderAreRefusedBeforeAnyFile) {
#ifdef _WIN32
    const std::string units = " characters long";
#else
    // The limit is 255 in both cases but counted in different units. The name used here is plain
    // ASCII, so the number in the message is the same.
    const std::string units = " bytes long";
#endif
    // The name adds "_segment_" (9), the number and ".json" (5) to these 240 letters: 255 with one
    // digit, 256 with two.
    const std::string base(240, 'n');
    const std::filesystem::path input = write_input(records_document(12), base + ".json");
    // The dry run goes first, and neither round may leave anything behind, so the folder needs no
    // clearing in between.
    for (const bool dry_run : {true, false}) {
        SCOPED_TRACE(dry_run ? "dry run" : "job");
        std::vector<PlannedFile> planned;
        SplitOptions options;
        options.path = "/value";
        options.dry_run = dry_run;
        options.planned_file = [&](const PlannedFile& file) { planned.push_back(file); };
        // One record per file makes twelve files of the twelve records, enough to reach two
        // digits.
        const JobRun run = run_split(input, out(), 1, options);
        EXPECT_TRUE(run.outcome.exception_Occured);
        // The message names file 12, although file 10 is already too long: the last name is the
        // one that is checked.
        EXPECT_EQ(run.reporter.last_status(), "Error: the segment file name '" + base +
                                                  "_segment_12.json' is 256" + units +
                                                  "; this folder takes names of at most 255");
        // Files 1 to 9 have names that fit, yet they must not be reported either, so the check has
        // to come before the first call of the callback.
        EXPECT_TRUE(planned.empty());
        EXPECT_TRUE(output_files().empty());
    }
}

} // namespace
} // namespace tranchette::tests
