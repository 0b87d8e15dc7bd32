// Inputs the job refuses: each ends the job with one exact "Error: " line and writes no file.
#include "split/src/scan/index/collection_index.h"
#include "tests/reference/canonical_json.h"
#include "tests/split/split_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tranchette::tests {
namespace {

using Texts = std::vector<std::string>;

// One row of a refusal table. The name only labels a failure through SCOPED_TRACE; the error is
// the whole status line and is compared for equality, so a changed word or position fails the row.
// A document given as a plain literal ends at its first zero byte, so bytes with zeros need an
// explicit length or the s suffix.
struct ErrorCase {
    const char* name;
    std::string document;
    std::string error;
};

// Checks a job that refused its input: the error is the last status, the job failed, the
// earlier outcome's count is untouched and the output directory is still empty.
void expect_refused(const JobRun& run, const std::filesystem::path& out, const std::string& error) {
    // The caller has to start the job with total_segments set to untouched_total and with an empty
    // output directory; otherwise the count and directory checks below say nothing about this run.
    EXPECT_EQ(run.reporter.last_status(), error);
    EXPECT_TRUE(run.outcome.exception_Occured);
    EXPECT_EQ(run.outcome.total_segments, untouched_total);
    EXPECT_TRUE(run.reporter.payloads.empty());
    // An exact comparison with an empty list also catches leftovers that are not segment files,
    // such as a partly written one.
    EXPECT_EQ(list_dir(out), Texts{});
}

TEST_F(SplitJobTest, TextThatIsNotValidJsonOrUtf8IsRefusedRightAfterReading) {
    // Lines and columns count from 1, byte offsets from 0. In the "two commas" row the third line
    // starts at byte 13, after 2 + 11 bytes, so the second comma, its fifth character, is at
    // column 5 and byte 17. Input that ends too soon is placed one past its last byte: twelve
    // bytes give byte 12.
    const std::string at = "Error: invalid JSON at ";
    // A UTF-8 error has no reason after its position, and it points at the first byte of the bad
    // sequence, not at the byte that broke it: E2 82 followed by a quote is reported at the E2,
    // byte 6.
    const std::string utf8_at = "Error: invalid UTF-8 at ";
    // Where the position falls depends on the fault. A bad number or literal is placed at its
    // first character, so 1. in {"a":1.} is byte 5, while a bad escape is placed at its backslash
    // and a control character at itself. When a document holds two faults the earlier one is
    // expected: 1F at byte 6 wins over FF at byte 7.
    const ErrorCase cases[] = {
        {"only white space", " \n ", at + "line 2, column 2 (byte 3): unexpected end of input"},
        {"cut short", R"({"value":[1,)",
         at + "line 1, column 13 (byte 12): unexpected end of input"},
        {"unterminated string", R"({"value)",
         at + "line 1, column 8 (byte 7): unexpected end of input"},
        {"missing value", R"({"a":})", at + "line 1, column 6 (byte 5): expected a value"},
        {"two commas", "{\n  \"a\": [1,\n  2,,3]}",
         at + "line 3, column 5 (byte 17): expected a value"},
        {"comma before the first member", "{,}",
         at + "line 1, column 2 (byte 1): expected a member name"},
        {"comma after the last member", R"({"a":1,})",
         at + "line 1, column 8 (byte 7): expected a member name"},
        {"name not quoted", "{a:1}", at + "line 1, column 2 (byte 1): expected a member name"},
        {"colon missing", R"({"a" 1})",
         at + "line 1, column 6 (byte 5): expected ':' after a member name"},
        {"comma missing between members", R"({"a":1 "b":2})",
         at + "line 1, column 8 (byte 7): expected ',' or '}'"},
        {"array closed by a brace", R"({"value":[1,2}})",
         at + "line 1, column 14 (byte 13): expected ',' or ']'"},
        {"leading zero", R"({"a":01})", at + "line 1, column 6 (byte 5): invalid number"},
        {"minus alone", R"({"a":-})", at + "line 1, column 6 (byte 5): invalid number"},
        {"fraction without digits", R"({"a":1.})",
         at + "line 1, column 6 (byte 5): invalid number"},
        {"exponent without digits", R"({"a":1e+})",
         at + "line 1, column 6 (byte 5): invalid number"},
        {"truncated literal", R"({"a":tru})", at + "line 1, column 6 (byte 5): invalid literal"},
        // Found by the byte-by-byte scan, past white space it skips sixteen bytes at a time.
        {"truncated literal after CR LF and indentation",
         "{\"a\":1,\r\n" + std::string(20, ' ') + "\"b\":tru}",
         at + "line 2, column 25 (byte 33): invalid literal"},
        {"no value starts with a capital", R"({"a":True})",
         at + "line 1, column 6 (byte 5): expected a value"},
        {"unknown escape", R"({"a":"x\q"})",
         at + "line 1, column 8 (byte 7): invalid escape in a string"},
        {"short unicode escape", R"({"a":"\u12G4"})",
         at + "line 1, column 7 (byte 6): invalid escape in a string"},
        {"raw tab in a string", "{\"a\":\"x\ty\"}",
         at + "line 1, column 8 (byte 7): unescaped control character in a string"},
        {"raw line break in a name", "{\"a\nb\":1}",
         at + "line 1, column 4 (byte 3): unescaped control character in a string"},
        {"content after the document", R"({"value":[]} 1)",
         at + "line 1, column 14 (byte 13): unexpected content after the document"},
        {"JSON Lines", "{\"value\":[]}\n{\"value\":[]}\n",
         at + "line 2, column 1 (byte 13): another JSON document follows the first (JSON "
              "Lines?); the input must be one document"},
        {"JSON Lines with CR LF, an array second", "{\"a\":1}\r\n[2]\r\n",
         at + "line 2, column 1 (byte 9): another JSON document follows the first (JSON "
              "Lines?); the input must be one document"},
        {"two objects on one line", R"({"a":1}{"b":2})",
         at + "line 1, column 8 (byte 7): another JSON document follows the first (JSON "
              "Lines?); the input must be one document"},
        {"CR LF line breaks", "{\r\n\"a\":}", at + "line 2, column 5 (byte 7): expected a value"},
        {"a byte-order mark alone", "\xEF\xBB\xBF",
         at + "line 1, column 1 (byte 3): unexpected end of input"},
        {"error on a later line of a file that starts with a byte-order mark", "\xEF\xBB\xBF{\n]",
         at + "line 2, column 1 (byte 5): expected a member name"},
        {"\\u escape cut off by the end of the file", R"({"a":"\u12)",
         at + "line 1, column 11 (byte 10): unexpected end of input"},
        {"\\u escape with three hex digits", R"({"a":"\u123"})",
         at + "line 1, column 7 (byte 6): invalid escape in a string"},
        {"literal cut off by the end of the file", R"({"a":tr)",
         at + "line 1, column 8 (byte 7): unexpected end of input"},
        {"control character 1F at the end of a short string", "{\"a\":\"\x1F\"}",
         at + "line 1, column 7 (byte 6): unescaped control character in a string"},
        {"control character 1F in a long string",
         "{\"a\":\"" + std::string(5, 'x') + "\x1F" + std::string(40, 'x') + "\"}",
         at + "line 1, column 12 (byte 11): unescaped control character in a string"},
        {"columns count characters, not bytes", "{\"\xC3\xA9\":1 x}",
         at + "line 1, column 8 (byte 8): expected ',' or '}'"},

        {"overlong form", "{\"a\":\"\xC0\xAF\"}", utf8_at + "line 1, column 7 (byte 6)"},
        {"overlong three-byte form", "{\"a\":\"\xE0\x80\xAF\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"surrogate half encoded in UTF-8", "{\"a\":\"\xED\xA0\x80\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"code point above U+10FFFF", "{\"a\":\"\xF4\x90\x80\x80\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"stray continuation byte", "{\"a\":\"x\x80\"}", utf8_at + "line 1, column 8 (byte 7)"},
        {"byte FF in a member name", "{\"\xFF\":1}", utf8_at + "line 1, column 3 (byte 2)"},
        {"column after a two-byte character", "{\"\xC3\xA9\":\"\xFF\"}",
         utf8_at + "line 1, column 7 (byte 7)"},
        {"sequence cut short by the next byte", "{\"a\":\"\xE2\x82\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"sequence cut short by the end of the file", "{\"a\":\"\xE2\x82",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"invalid byte on a later line", "{\"value\":[\n{\"a\":\"\xF8\"}]}",
         utf8_at + "line 2, column 7 (byte 17)"},
        {"two-byte overlong form from lead byte C1", "{\"a\":\"\xC1\xBF\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"three-byte overlong form just below U+0800", "{\"a\":\"\xE0\x9F\xBF\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"four-byte overlong form just below U+10000", "{\"a\":\"\xF0\x8F\xBF\xBF\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"lead byte F5 with three continuation bytes", "{\"a\":\"\xF5\x80\x80\x80\"}",
         utf8_at + "line 1, column 7 (byte 6)"},
        {"four-byte sequence cut short by the next byte", "{\"a\":\"\xF0\x9F\x98x\"}",
         utf8_at + "line 1, column 7 (byte 6)"},

        // Text that fails the UTF-8 check many bytes at a time has its strings looked at byte by
        // byte, up to the fault: what lies before an invalid byte takes that other route.
        {"three-byte character with lead byte EF before an invalid byte",
         "{\"a\":\"\xEF\xBC\x81x\xFF\"}", utf8_at + "line 1, column 9 (byte 10)"},
        {"control character 1F before an invalid byte, near the end of the file",
         "{\"a\":\"\x1F\xFF\"}",
         at + "line 1, column 7 (byte 6): unescaped control character in a string"},
        {"control character 1F before an invalid byte, 8 to 15 bytes from the end of the file",
         "{\"a\":\"xx\x1Fxxxx\xFF\"}",
         at + "line 1, column 9 (byte 8): unescaped control character in a string"},
        {"control character 1F before an invalid byte, far from the end of the file",
         "{\"a\":\"" + std::string(5, 'x') + "\x1F" + std::string(20, 'x') + "\xFF\"}",
         at + "line 1, column 12 (byte 11): unescaped control character in a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps one row's files from showing up in the next. The
        // input lies beside "out", not in it, so whatever is listed there came from the job.
        TempDir dir;
        write_file(dir / "data.json", c.document);
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(dir / "data.json", dir / "out", 5,
                                   {.exception_Occured = false, .total_segments = untouched_total});
        expect_refused(run, dir / "out", c.error);
        // Exactly two statuses: a progress message between the opening text and the error would
        // mean the job had gone on working before it refused the text.
        EXPECT_EQ(run.reporter.statuses(), (Texts{opening_text, c.error}));
    }
}

TEST_F(SplitJobTest, EmptyAndUtf16FilesAreNamedAsSuch) {
    using namespace std::string_literals;
    // Both endings begin with the quote that closes the path, because the path is known only once
    // the loop has written the file.
    const std::string empty = "' is empty";
    const std::string utf16 = "' is UTF-16 text; save it as UTF-8";
    // The s suffix keeps the zero bytes: without it "{\0" would become the single byte { and test
    // something else. Some literals are split before a digit because "\01" would be read as one
    // octal escape, not as a zero byte and the character 1. The suffix applies to the joined
    // literal as a whole.
    const struct {
        const char* name;
        std::string document;
        std::string error_after_path;
    } cases[] = {
        {"empty file", "", empty},
        {"UTF-16 little-endian with its mark",
         "\xFF\xFE{\0\"\0a\0\"\0:\0"
         "1\0}\0"s,
         utf16},
        {"UTF-16 big-endian with its mark",
         "\xFE\xFF\0{\0\"\0a\0\"\0:\0"
         "1\0}"s,
         utf16},
        {"the mark alone", "\xFF\xFE", utf16},
        {"UTF-16 little-endian without a mark", "{\0\r\0\n\0 \0 \0\"\0@\0o\0d\0a\0t\0a\0"s, utf16},
        {"UTF-16 big-endian without a mark", "\0{\0\"\0v\0a\0l\0u\0e\0\"\0:\0["s, utf16},
        {"one character in UTF-16", "{\0"s, utf16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The accented letter in the file name, two bytes in UTF-8, makes each row also check that
        // the message shows a path beyond ASCII correctly.
        const auto input = write_input(c.document, "relev\xC3\xA9"
                                                   ".json");
        // All rows share one output directory. That works because a refusal must leave it empty,
        // which expect_refused checks after every run.
        const auto run = run_split(input, out(), 5, {.total_segments = untouched_total});
        const std::string error = "Error: '" + utf8(input) + c.error_after_path;
        expect_refused(run, out(), error);
        EXPECT_EQ(run.reporter.statuses(), (Texts{opening_text, error}));
    }

    // A zero byte that is not every other one is no sign of UTF-16: the scanner places it.
    const auto run = split("{\"value\":[1\0,2]}"s, 5, {.total_segments = untouched_total});
    // The text up to the bracket takes bytes 0 to 9 and the 1 is byte 10, so the zero byte is byte
    // 11, column 12. It stands where the array must go on or close, hence an ordinary JSON error
    // and not the UTF-16 message.
    expect_refused(run, out(),
                   "Error: invalid JSON at line 1, column 12 (byte 11): expected ',' or ']'");
}

// What follows a value where its line should end, named for what it is: the same bytes as JSON
// Lines and as one JSON document (a general split of the whole), whose texts agree.
TEST_F(SplitJobTest, WhatEndsALineWronglyIsNamed) {
    // This prefix is for what follows a complete value on its line. A fault inside a value, such
    // as the number 0x10 or 1.2.3, keeps the plain JSON prefix in both formats.
    const std::string lines_at = "Error: invalid JSON Lines at ";
    const std::string at = "Error: invalid JSON at ";
    const std::string one_value = "; every line holds one value";
    // The two expected positions can differ for the same bytes. In "1\r2\r3" the line format stops
    // at the CR, byte 1, because no LF follows it. To a single document that CR is plain white
    // space, so the error falls on the 2 at byte 2.
    const struct {
        const char* name;
        std::string text;
        std::string as_lines;
        std::string as_json;
    } cases[] = {
        {"lines ended by CR alone", "1\r2\r3",
         lines_at + "line 1, column 2 (byte 1): a CR without LF ends the line; lines end with "
                    "LF or CR LF",
         at + "line 1, column 3 (byte 2): unexpected content after the document"},
        {"CR alone after white space, on a later line", "1\n2 \r 3\n",
         lines_at + "line 2, column 3 (byte 4): a CR without LF ends the line; lines end with "
                    "LF or CR LF",
         at + "line 2, column 1 (byte 2): unexpected content after the document"},
        {"a letter beyond ASCII after a number", "1\xC3\xA9\n",
         at + "line 1, column 1 (byte 0): invalid number",
         at + "line 1, column 1 (byte 0): invalid number"},
        {"a hex number", "0x10\n", at + "line 1, column 1 (byte 0): invalid number",
         at + "line 1, column 1 (byte 0): invalid number"},
        {"two points", "[1.2.3]\n", at + "line 1, column 2 (byte 1): invalid number",
         at + "line 1, column 2 (byte 1): invalid number"},
        {"a form feed after the value", "1\f\n",
         lines_at + "line 1, column 2 (byte 1): a control character (0x0C) after the value; "
                    "only white space may follow it on its line",
         at + "line 1, column 2 (byte 1): unexpected content after the document"},
        {"a word after the value", "1 x\n",
         lines_at + "line 1, column 3 (byte 2): unexpected content after the value" + one_value,
         at + "line 1, column 3 (byte 2): unexpected content after the document"},
        {"a second value", "[1] [2]\n",
         lines_at + "line 1, column 5 (byte 4): a second value on the line" + one_value,
         at + "line 1, column 5 (byte 4): another JSON document follows the first (JSON "
              "Lines?); the input must be one document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each text runs in both formats, so a change to how one of them words or places an error
        // cannot slip by unnoticed when the other still passes.
        for (const bool lines : {true, false}) {
            SplitOptions options;
            if (lines) {
                options.input_format = SplitOptions::Format::json_lines;
            } else {
                options.path = "";
            }
            const auto run = run_split(write_input(c.text), out(), 5, options);
            // The checks are written out here because expect_refused also compares the segment
            // count with untouched_total, and this call passes options instead of an earlier
            // outcome.
            EXPECT_EQ(run.reporter.last_status(), lines ? c.as_lines : c.as_json);
            EXPECT_TRUE(run.outcome.exception_Occured);
            EXPECT_EQ(list_dir(out()), Texts{});
        }
    }
}

// These texts are well-formed JSON, so the messages lack the "invalid JSON" prefix and name the
// member at fault, with the position at the end.
TEST_F(SplitJobTest, DocumentsOfTheWrongShapeAreRefusedWithThePlace) {
    const ErrorCase cases[] = {
        {"top level an array", R"([{"@odata.context":"c","value":[]}])",
         "Error: the top level is not an object at line 1, column 1 (byte 0)"},
        {"top level a string after white space", "\n  \"text\"",
         "Error: the top level is not an object at line 2, column 3 (byte 3)"},
        {"top level a number", "12",
         "Error: the top level is not an object at line 1, column 1 (byte 0)"},
        {"value an object", R"({"@odata.context":"c","value":{}})",
         "Error: 'value' is not an array at line 1, column 31 (byte 30)"},
        {"value null", R"({"value":null})",
         "Error: 'value' is not an array at line 1, column 10 (byte 9)"},
        {"Media of the first element an object",
         R"({"@odata.context":"c","value":[{"Media":{"a":1}}]})",
         "Error: 'Media' is not an array at line 1, column 41 (byte 40)"},
        {"@odata.context twice", R"({"@odata.context":"a","value":[],"@odata.context":"b"})",
         "Error: duplicate member '@odata.context' at line 1, column 34 (byte 33)"},
        {"value twice", R"({"value":[],"value":[{"a":1},{"a":2}]})",
         "Error: duplicate member 'value' at line 1, column 13 (byte 12)"},
        {"value twice, the second name escaped", R"({"value":[{"a":1},{"a":2}],"val\u0075e":[]})",
         "Error: duplicate member 'value' at line 1, column 28 (byte 27)"},
        {"Media twice in the first element",
         R"({"@odata.context":"c","value":[{"Media":[1],"x":0,"Media":[2]}]})",
         "Error: duplicate member 'Media' at line 1, column 51 (byte 50)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "data.json", c.document);
        std::filesystem::create_directory(dir / "out");
        // With one element per segment, the rows holding two elements would give more than one
        // file if they were accepted. The empty directory therefore also shows that elements read
        // before a late duplicate were not left behind as files.
        const auto run = run_split(dir / "data.json", dir / "out", 1,
                                   {.exception_Occured = false, .total_segments = untouched_total});
        EXPECT_EQ(run.reporter.statuses().front(), opening_text);
        // calls records more than statuses, each status with a "status:" prefix, so this also
        // checks that no report of another kind came after the error.
        EXPECT_EQ(run.reporter.calls.back(), "status:" + c.error);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_TRUE(run.reporter.payloads.empty());
        EXPECT_EQ(list_dir(dir / "out"), Texts{});
    }
}

// A document nesting `depth` levels in all, the top-level object included. The deep part sits
// in a top-level member that no segment file holds: written out with four spaces per level it
// would take hundreds of megabytes.
const std::string deep_prefix = R"({"@odata.context":"c","deep":)";
// The depth is exact from 3 upwards: the "value" member alone already nests three levels, the
// object, its array and the elements. A depth below 1 must not be passed, since the subtraction
// would go negative and the cast turn it into a huge length.
std::string document_nesting(int depth) {
    // The top-level object is the first level, so a depth of 10000 needs 9999 arrays.
    const auto arrays = static_cast<std::size_t>(depth - 1);
    return deep_prefix + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"value":[{"a":1},{"a":2}]})";
}

TEST_F(SplitJobTest, NestingUpToTheLimitIsAcceptedAndOneLevelMoreIsRefused) {
    // The limit is pinned because the expected messages here and in the next test spell out 10000.
    // If it changes, the test stops at this line instead of failing later on a confusing text.
    ASSERT_EQ(max_nesting_depth, 10000);
    {
        const auto run = split(document_nesting(max_nesting_depth), 5);
        // ASSERT rather than EXPECT: after a failed job there may be no segment file to read
        // below, and the last status tells why.
        ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
        // Both elements fit in one segment of five. The deep member is absent from the expected
        // text, because a segment holds the context and its elements only.
        EXPECT_EQ(canonical_json(output("data_segment_1.json")),
                  canonical_segment(R"("c")", R"([{"a":1},{"a":2}])"));
    }
    // The accepted run left a segment file, and expect_refused requires an empty directory.
    // remove_all deletes the directory itself too, so it has to be created again.
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    {
        const std::string document = document_nesting(max_nesting_depth + 1);
        // The innermost '[' opens level 10001.
        const std::size_t deepest = document.find(']') - 1;
        const std::string error = "Error: nesting deeper than 10000 levels at line 1, column " +
                                  std::to_string(deepest + 1) + " (byte " +
                                  std::to_string(deepest) + ")";
        const auto run = split(document, 5, {.total_segments = untouched_total});
        expect_refused(run, out(), error);
        EXPECT_EQ(run.reporter.statuses(), (Texts{opening_text, error}));
    }
}

TEST_F(SplitJobTest, VeryDeepDocumentsAreRefusedWithoutCrashing) {
    // Both depths must give the same error at the same place, as the scan has to stop at the limit
    // however much follows. A scanner that recursed once per level without a bound could exhaust
    // the stack here.
    for (const std::size_t depth : {100000u, 1000000u}) {
        SCOPED_TRACE(depth);
        // The arrays are never closed, so the text is also cut short. The nesting error must still
        // win, because the limit is passed long before the end of the input.
        const std::string document = "{\"v\":" + std::string(depth, '[');
        const auto run = split(document, 5, {.total_segments = untouched_total});
        // {"v": is five bytes; the 10000th '[' opens level 10001.
        const std::string error = "Error: nesting deeper than 10000 levels at line 1, column 10005 "
                                  "(byte 10004)";
        expect_refused(run, out(), error);
    }
}

TEST_F(SplitJobTest, AByteOrderMarkAtTheStartIsSkipped) {
    const auto run = split("\xEF\xBB\xBF" + records_document(2), 5);
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    // The first segment must match that of a file without the mark: the three bytes may neither
    // fail the job nor leak into the output.
    EXPECT_EQ(canonical_json(output("data_segment_1.json")),
              canonical_segment(R"("ctx")", records_run(0, 2)));

    // Byte offsets count the mark's three bytes; columns count the characters after it, as an
    // editor shows them.
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    // The mark takes bytes 0 to 2 and the brace byte 3, so the bracket is byte 4 but only the
    // second character, column 2.
    const auto refused = split("\xEF\xBB\xBF{]", 5, {.total_segments = untouched_total});
    expect_refused(refused, out(),
                   "Error: invalid JSON at line 1, column 2 (byte 4): expected a member name");

    // A second mark is no white space, and no start of a value either.
    std::filesystem::remove_all(out());
    std::filesystem::create_directory(out());
    // Only the first mark is skipped, so the second one starts at byte 3 and still counts as
    // column 1.
    const auto twice = split("\xEF\xBB\xBF\xEF\xBB\xBF{}", 5, {.total_segments = untouched_total});
    expect_refused(twice, out(),
                   "Error: invalid JSON at line 1, column 1 (byte 3): expected a value");
}

TEST_F(SplitJobTest, SegmentSizeBelowOneIsRefusedBeforeTheInputIsRead) {
    // The smallest 64-bit value is included because negating it, or subtracting 1 from it, would
    // overflow; the check has to compare it directly and print it in full.
    for (const std::int64_t size :
         {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(size);
        const std::string error =
            "Error: segment size must be at least 1, got " + std::to_string(size);
        // The missing file proves the order of the checks: if the job tried to open its input
        // first, that run would report a file that cannot be opened instead of the bad size.
        for (const auto& input : {write_input(records_document(3)), temp.path() / "missing.json"}) {
            const auto run = run_split(input, out(), size, {.total_segments = untouched_total});
            // The error is the only call the reporter gets. Not even the opening text comes first,
            // unlike for the inputs refused after the job has begun.
            EXPECT_EQ(run.reporter.calls, Texts{"status:" + error});
            EXPECT_TRUE(run.outcome.exception_Occured);
            EXPECT_EQ(run.outcome.total_segments, untouched_total);
            EXPECT_EQ(output_files(), Texts{});
        }
    }
}

TEST_F(SplitJobTest, AnInputThatCannotBeOpenedOrReadNamesTheFileAndTheReason) {
    // The name is split after \xA9 because a hex escape takes in every hex digit that follows:
    // joined to "es.json", it would swallow the e as well.
    const auto missing = temp.path() / "in" /
                         path_from_utf8("donn\xC3\xA9"
                                        "es.json");
    {
        const auto run = run_split(missing, out(), 5, {.total_segments = untouched_total});
        const std::string prefix = "Error: cannot open '" + utf8(missing) + "': ";
#ifdef _WIN32
        // On Windows the reason is the system's own text, which can vary with its language, so
        // only the part up to the colon is fixed and something has to follow it.
        EXPECT_EQ(run.reporter.last_status().substr(0, prefix.size()), prefix);
        EXPECT_GT(run.reporter.last_status().size(), prefix.size());
#else
        EXPECT_EQ(run.reporter.last_status(), prefix + "No such file or directory");
#endif
        EXPECT_EQ(run.reporter.statuses().front(), opening_text);
        // Two statuses in all, so the failure to open is reported once, straight after the opening
        // text.
        EXPECT_EQ(run.reporter.statuses().size(), 2u);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.outcome.total_segments, untouched_total);
    }
    {
        // A control character in the name is shown escaped: it cannot fake a line of its own.
        const auto odd = temp.path() / "in" / "a\nb\tc\r\x1b\x7f\x01\x1f.json";
        const auto run = run_split(odd, out(), 5, {.total_segments = untouched_total});
        // The folder as it stands, its name's first character "a", then the rest escaped.
        const std::string prefix = "Error: cannot open '" + utf8(temp.path() / "in" / "a") +
                                   "\\nb\\tc\\r\\x1b\\x7f\\x01\\x1f.json': ";
        // Only the text up to the colon is compared, because the system's reason for refusing such
        // a name can differ between platforms.
        EXPECT_EQ(run.reporter.last_status().substr(0, prefix.size()), prefix);
    }
    // A FIFO is read as a stream (streamed_input_test.cpp); a directory is no input at all.
    const std::vector<std::filesystem::path> not_regular{temp.path() / "in"};
    for (const auto& input : not_regular) {
        SCOPED_TRACE(utf8(input));
        const auto run = run_split(input, out(), 5, {.total_segments = untouched_total});
        // This reason is the job's own wording and not the system's, so the whole line can be
        // compared on every platform.
        EXPECT_EQ(
            run.reporter.statuses(),
            (Texts{opening_text, "Error: cannot read '" + utf8(input) + "': not a regular file"}));
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(output_files(), Texts{});
    }
}

} // namespace
} // namespace tranchette::tests
