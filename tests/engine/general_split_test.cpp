// General splits: an array named by a JSON Pointer in a document of any shape, cut by entries
// and by exact bytes as written, and dry runs. Every case is held against the reference in
// tests/reference (general_split_oracle), which builds each expected file on its own and is
// compared byte for byte.
#include "split_fixture.h"

#include "general_split_oracle.h"

#include <optional>

namespace tranchette::tests {
namespace {

#ifdef _WIN32
// The reference is given this ending because files are compared byte for byte and size limits
// count it: the same entries make a larger file on Windows.
constexpr std::string_view written_line_ending = "\r\n";
#else
constexpr std::string_view written_line_ending = "\n";
#endif

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct GeneralCase {
    const char* name;
    std::string document;
    std::string pointer;
    std::int64_t segment_size;
    std::uint64_t max_bytes; // 0: none
};

// Eight entries at /data/items, with members before and after the array that must stay out of the
// files. 1e400 and the 30-digit integer do not fit a double or a 64-bit integer, so a split that
// converted numbers would change them. Three a file gives files of 3, 3 and 2 entries.
const std::string nested_document =
    R"({"meta": {"source": "https:\/\/example.com\/x", "n": [1, 2, {}]},)"
    R"( "data": {"kind": "items", "items": [{"id": 1, "tags": []}, {"id": 2, "tags": ["a\/b"]},)"
    R"( {"id": 3, "deep": {"x": [[1e400], {"y": null}]}}, 4, "five", [6, 7], {},)"
    R"( 123456789012345678901234567890], "total": 9}, "tail": true})";

const std::string top_level_document = "[1, {\"a\": [true, false]}, \"x\", [], {}, -0.5e-7, null]";

// The documents above must stay defined first, since these rows copy them during static
// initialization. In "/a~1b/m~0n", ~1 stands for "/" and ~0 for "~", so it leads to "a/b" and then
// "m~n"; the member spelled "a~1b" is there to catch a comparison without decoding. Where 100 goes
// with a byte limit, the count never cuts and the limit alone does.
const std::vector<GeneralCase> cases = {
    {"top_level_array_by_two", top_level_document, "", 2, 0},
    {"top_level_array_one_file", top_level_document, "", 100, 0},
    {"nested_with_siblings_before_and_after", nested_document, "/data/items", 3, 0},
    {"nested_by_one", nested_document, "/data/items", 1, 0},
    {"array_inside_an_array_entry", R"({"a": [[0, 1], ["x", "y", "z"]]})", "/a/1", 2, 0},
    {"pointer_escapes", R"({"a/b": {"m~n": [1, 2, 3]}, "a~1b": 0})", "/a~1b/m~0n", 2, 0},
    {"escaped_member_name_in_document", R"({"it\u0065ms": [1, 2, 3]})", "/items", 2, 0},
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
    {"names_an_object", nested_document, "/meta", 2, 0},
    {"top_level_scalar", "42", "", 2, 0},
    {"top_level_object", R"({"a": 1})", "", 2, 0},
    {"not_a_pointer", top_level_document, "items", 2, 0},
    {"invalid_json", R"({"items": [1, 2,]})", "/items", 2, 0},
};

// The parameter comes through WithParamInterface because SplitJobTest is already a fixture;
// TestWithParam would bring in a second ::testing::Test base.
class GeneralSplitTest : public SplitJobTest, public ::testing::WithParamInterface<GeneralCase> {
protected:
    JobRun split_with(const GeneralCase& c, bool dry_run = false,
                      std::vector<PlannedFile>* planned = nullptr) {
        SplitOptions options;
        options.path = c.pointer;
        options.max_bytes = c.max_bytes;
        options.dry_run = dry_run;
        // Without a list the callback stays unset. With one, the lambda keeps the bare pointer, so
        // the list must outlive the run.
        if (planned != nullptr) {
            options.planned_file = [planned](const PlannedFile& file) { planned->push_back(file); };
        }
        return run_split(write_input(c.document), out(), c.segment_size, options);
    }

    // Takes the case as an argument instead of calling GetParam(), so that the boundary test can
    // pass a changed copy. Success returns from inside the switch; the failures check their
    // message, then share the checks at the end. A failed ASSERT leaves only this function, not
    // the test that called it.
    void check_against_reference(const GeneralCase& c) {
        const ExpectedGeneralSplit expected = expected_general_split(
            c.document, c.pointer, c.segment_size, c.max_bytes, written_line_ending);
        const JobRun run = split_with(c);
        using Result = ExpectedGeneralSplit::Result;
        const std::string last = run.reporter.last_status();
        switch (expected.result) {
        case Result::files: {
            ASSERT_FALSE(run.outcome.exception_Occured) << last;
            ASSERT_EQ(run.outcome.total_segments, static_cast<std::int64_t>(expected.files.size()));
            std::vector<std::string> names;
            for (std::size_t k = 1; k <= expected.files.size(); ++k) {
                names.push_back("data_segment_" + std::to_string(k) + ".json");
            }
            // The listing is compared in text order, where a segment 10 would come before segment
            // 2.
            std::sort(names.begin(), names.end());
            ASSERT_EQ(output_files(), names);
            for (std::size_t k = 0; k < expected.files.size(); ++k) {
                EXPECT_EQ(output("data_segment_" + std::to_string(k + 1) + ".json"),
                          expected.files[k])
                    << "file " << k + 1;
                // The output has just been compared with these reference files, so checking their
                // sizes covers both.
                if (c.max_bytes != 0) {
                    EXPECT_LE(expected.files[k].size(), c.max_bytes);
                }
            }
            // An empty array is a success with no files, told apart by its status text.
            if (expected.files.empty()) {
                EXPECT_EQ(last, "Nothing to split: the array '" + c.pointer + "' is empty");
            }
            return;
        }
        // Two beginnings are accepted, because a broken document may also lack the named array and
        // either fault may be the one reported.
        case Result::invalid_json:
            EXPECT_TRUE(last.starts_with("Error: invalid JSON") ||
                        last.starts_with("Error: the path '"))
                << last;
            break;
        case Result::not_found:
            EXPECT_TRUE(last.starts_with("Error: the path '" + c.pointer + "' names nothing: "))
                << last;
            break;
        case Result::not_an_array:
            EXPECT_TRUE(last.starts_with("Error: the path '" + c.pointer + "' names "))
                << last;
            EXPECT_NE(last.find(", not an array, at line "), std::string::npos) << last;
            break;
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
        // Reached by failures alone. Even a fault after many good entries must leave no file
        // behind.
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_TRUE(output_files().empty());
    }
};

TEST_P(GeneralSplitTest, WritesWhatTheReferenceExpects) {
    check_against_reference(GetParam());
}

// At a limit where one byte more or less changes the plan: the size of the file of the first
// two entries takes them both, one byte less leaves the second for the next file.
TEST_P(GeneralSplitTest, SizeLimitAtTheExactBoundaryBothWays) {
    GeneralCase c = GetParam();
    // With no byte limit, the first file is exactly the first two entries, so its size is the
    // boundary to test.
    const ExpectedGeneralSplit by_two =
        expected_general_split(c.document, c.pointer, 2, 0, written_line_ending);
    // A third entry is needed so that the limit, and not the end of the array, closes the first
    // file.
    if (by_two.result != ExpectedGeneralSplit::Result::files || by_two.total_entries < 3) {
        GTEST_SKIP() << "no two entries to put at a boundary";
    }
    // More than the entries of any case, so only the byte limit cuts.
    c.segment_size = 1000;
    for (const std::uint64_t limit : {by_two.files[0].size(), by_two.files[0].size() - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        c.max_bytes = limit;
        const ExpectedGeneralSplit expected =
            expected_general_split(c.document, c.pointer, c.segment_size, limit, written_line_ending);
        // A later entry may be too large for this limit even alone; then there is no plan to look
        // at and only the failure is checked.
        if (expected.result == ExpectedGeneralSplit::Result::files) {
            EXPECT_EQ(expected.entries[0], limit == by_two.files[0].size() ? 2 : 1);
        }
        check_against_reference(c);
        // The second limit needs an empty folder, or files of the first would appear in its
        // listing.
        std::filesystem::remove_all(out());
        std::filesystem::create_directory(out());
    }
}

// A dry run plans exactly the files a real run writes, and writes nothing.
TEST_P(GeneralSplitTest, DryRunPlansTheFilesAndWritesNothing) {
    const GeneralCase& c = GetParam();
    const ExpectedGeneralSplit expected = expected_general_split(
        c.document, c.pointer, c.segment_size, c.max_bytes, written_line_ending);
    // The folder is removed first so that a dry run that creates it is noticed.
    std::filesystem::remove_all(out());
    std::vector<PlannedFile> planned;
    const JobRun run = split_with(c, true, &planned);
    EXPECT_FALSE(std::filesystem::exists(out()));
    // A failing dry run must report no file at all, not even those planned before the fault.
    if (expected.result != ExpectedGeneralSplit::Result::files) {
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_TRUE(planned.empty());
        return;
    }
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    ASSERT_EQ(planned.size(), expected.files.size());
    EXPECT_EQ(run.outcome.total_segments, static_cast<std::int64_t>(planned.size()));
    for (std::size_t k = 0; k < planned.size(); ++k) {
        EXPECT_EQ(planned[k].name, "data_segment_" + std::to_string(k + 1) + ".json");
        EXPECT_EQ(planned[k].entries, expected.entries[k]);
        EXPECT_EQ(planned[k].bytes, expected.files[k].size());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneralSplitTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The exact messages of the failures a user meets.
TEST_F(SplitJobTest, GeneralSplitMessages) {
    // Ten a file is more than these arrays hold, so only the path or the byte limit can matter.
    const auto last_error = [&](std::string_view document, std::string pointer,
                                std::uint64_t max_bytes = 0) {
        SplitOptions options;
        options.path = std::move(pointer);
        options.max_bytes = max_bytes;
        return run_split(write_input(document), out(), 10, options).reporter.last_status();
    };
    // Columns count from 1 and bytes from 0: the 5 is the 20th character, at byte 19.
    EXPECT_EQ(last_error(R"({"data": {"items": 5}})", "/data/items"),
              "Error: the path '/data/items' names a number, not an array, at line 1, column 20 "
              "(byte 19)");
    // A missing member is certain only once the object closes, so the place given is its closing
    // brace, column 22.
    EXPECT_EQ(last_error(R"({"data": {"other": []}})", "/data/items"),
              "Error: the path '/data/items' names nothing: the object '/data' has no member "
              "'items'; it ends at line 1, column 22 (byte 21)");
    EXPECT_EQ(last_error(R"({"data": "text"})", "/data/items"),
              "Error: the path '/data/items' names nothing: '/data' is a string, which has no "
              "'items', at line 1, column 10 (byte 9)");
    EXPECT_EQ(last_error("[[1], [2]]", "/2"),
              "Error: the path '/2' names nothing: the array '' has 2 entries and no entry '2'; "
              "it ends at line 1, column 10 (byte 9)");
    EXPECT_EQ(last_error("7", ""),
              "Error: the path '' names a number, not an array, at line 1, column 1 (byte 0)");
    EXPECT_EQ(last_error("[1]", "a"),
              "Error: the path 'a' is not a JSON Pointer: it must be empty or begin with '/'");
    EXPECT_EQ(last_error("[1]", "/a~2"), "Error: the path '/a~2' is not a JSON Pointer: '~' "
                                         "must be followed by 0 or 1 (at character 3)");
    // The quoted entry is 12 characters and 2 quotes, 14 bytes, which alone would fit in 20. Its
    // own file takes 14 + 6 + 3 = 23 bytes with "\n" and 26 with "\r\n", over the limit either
    // way.
    EXPECT_EQ(last_error("[1, \"a long entry\"]", "", 20),
              "Error: the entry at index 1 takes 14 bytes as written, " +
                  std::to_string(14 + 6 + 3 * written_line_ending.size()) +
                  " in a file of its own: more than the limit of 20 bytes per file (at line 1, "
                  "column 5 (byte 4))");
    EXPECT_TRUE(output_files().empty());
}

} // namespace
} // namespace tranchette::tests
