// The text of segment files, their names, and how they are replaced or fail to be written.
#include "split/src/folder/segment_name.h"
#include "tests/reference/canonical_json.h"
#include "tests/split/instruction_sets.h"
#include "tests/split/split_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

using Texts = std::vector<std::string>;

// Segment files end their lines as text files do on the platform.
std::string with_platform_line_endings(std::string text) {
#ifdef _WIN32
    std::string converted;
    // Each line feed grows into a carriage return and a line feed, so "{\n}\n" goes from 4 to 6
    // characters. The text passed in must use bare line feeds, because one that already follows a
    // carriage return would get a second.
    for (const char c : text) {
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return converted;
#else
    return text;
#endif
}

// One input document, the segment size to split it with, and the exact text wanted in one of the
// resulting files. Only that file is compared, so a document that gives several segments has just
// one of them checked here.
struct ExactTextCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    const char* file;
    std::string text;
};

// A record mode document whose first record is `depth` arrays around 1, and the exact text of its
// one segment file: nested deeper than the indentation the writer keeps ready.
std::string nested_records(std::size_t depth) {
    return R"({"@odata.context":"c","value":[)" + std::string(depth, '[') + "1" +
           std::string(depth, ']') + ",2]}";
}
// Builds the wanted text by hand instead of formatting the document, so the check does not lean on
// the code under test. With depth 1 it gives "[", "1", "]," and "2" on separate lines inside
// "value".
std::string nested_records_text(std::size_t depth) {
    // One level is four spaces. Level 1 holds the envelope's members and level 2 the elements of
    // "value", so the outermost nested array starts at 8 spaces.
    const auto indent = [](std::size_t level) { return std::string(4 * level, ' '); };
    std::string text = "{\n    \"@odata.context\": \"c\",\n    \"value\": [\n";
    for (std::size_t level = 2; level < depth + 2; ++level) {
        text += indent(level) + "[\n";
    }
    // For depth 70 the brackets take levels 2 to 71, which puts the 1 at level 72, behind 288
    // spaces.
    text += indent(depth + 2) + "1\n";
    // The closing brackets walk the same levels backwards. Only the outermost one, at level 2, is
    // followed by a comma, since the record 2 comes after it; each inner array is the sole element
    // of its parent.
    for (std::size_t level = depth + 1; level >= 2; --level) {
        text += indent(level) + (level == 2 ? "],\n" : "]\n");
    }
    return text + indent(2) + "2\n    ]\n}\n";
}

// Compares the files as exact text, not as equivalent JSON, so indentation, member order, the
// spelling of numbers and repeated member names all count. The first case has "@odata.context"
// last and a member "other" in its envelope; the segment starts with the context and has no
// "other".
TEST_F(SplitJobTest, SegmentFileTextIsFourSpaceIndentedWithTheEnvelopeFirst) {
    // The segment size and file name pick the run that is checked. In the second case six elements
    // in runs of 2 put true and {} in the third file, as record files count from 1. In the media
    // case three Media items in runs of 2 leave [1,[]] for the second run, named 0_1 because both
    // media numbers count from 0.
    const ExactTextCase cases[] = {
        {"record mode: envelope order, numbers as written, \"\\/\" as \"/\", member order kept",
         "{\"value\" : [ {\"b\":\"x\\/y\",\"a\\/\":[1E400,-0.0,123456789012345678901234567890,"
         "0.1000000000000000055511151231257827],\"e\":{},\"f\":[ ],\"n\":null,\"t\":true,"
         "\"b\":false},\n{\"k\":{\"z\":1,\"y\":[{\"q\":false}]}}],\r\n\"other\":1,"
         "\"@odata.context\":\"http:\\/\\/host\\/api\\/$metadata#items\"}",
         5, "data_segment_1.json",
         R"({
    "@odata.context": "http://host/api/$metadata#items",
    "value": [
        {
            "b": "x/y",
            "a/": [
                1E400,
                -0.0,
                123456789012345678901234567890,
                0.1000000000000000055511151231257827
            ],
            "e": {},
            "f": [],
            "n": null,
            "t": true,
            "b": false
        },
        {
            "k": {
                "z": 1,
                "y": [
                    {
                        "q": false
                    }
                ]
            }
        }
    ]
}
)"},
        {"record mode: a second run, elements of every kind",
         R"({"@odata.context":{"u":"a\/b"},"value":[{"a":1},-1.5e-7,"s",[[]],true,{}]})", 2,
         "data_segment_3.json",
         R"({
    "@odata.context": {
        "u": "a/b"
    },
    "value": [
        true,
        {}
    ]
}
)"},
        {"record mode: CR LF and tabs right after numbers and literals, UTF-8 at its edges",
         "{\r\n\"@odata.context\": \"c\",\r\n\"value\": [\r\n{\"n\": 1\r\n,\"m\": -2.5E+3\r\n,"
         "\"t\": true\r\n,\"f\": false\t,\"z\": null\r\n,\"q\": \"a\\\"\\/\",\r\n"
         "\"u\": \"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
         "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"\r\n},\r\n7\t,\r\n8\r\n,\"\\\"\\/\"]\r\n}\r\n",
         5, "data_segment_1.json",
         "{\n"
         "    \"@odata.context\": \"c\",\n"
         "    \"value\": [\n"
         "        {\n"
         "            \"n\": 1,\n"
         "            \"m\": -2.5E+3,\n"
         "            \"t\": true,\n"
         "            \"f\": false,\n"
         "            \"z\": null,\n"
         "            \"q\": \"a\\\"/\",\n"
         "            \"u\": \"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 "
         "\xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"\n"
         "        },\n"
         "        7,\n"
         "        8,\n"
         "        \"\\\"/\"\n"
         "    ]\n"
         "}\n"},
        {"record mode: nested deeper than the indentation kept ready", nested_records(70), 5,
         "data_segment_1.json", nested_records_text(70)},
        {"media mode: the run in Media's own place, the other members repeated",
         R"({"@odata.context":"c","value":[{"id":7,"Media":[{"u":"p\/q"},2E-3,[1,[]]],"w":{"x":[]}}]})",
         2, "data_segment_0_1.json",
         R"({
    "@odata.context": "c",
    "value": [
        {
            "id": 7,
            "Media": [
                [
                    1,
                    []
                ]
            ],
            "w": {
                "x": []
            }
        }
    ]
}
)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "data.json", c.document);
        // The output directory has to exist before the run, as the job fails on its first file
        // when it is missing.
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(dir / "data.json", dir / "out", c.segment_size);
        // A failed run ends the test here, with the job's last status in the message, because
        // there would be no file worth comparing.
        ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
        EXPECT_EQ(read_file(dir / "out" / c.file), with_platform_line_endings(c.text));
    }
}

TEST_F(SplitJobTest, EscapesAndWhiteSpaceLandAnywhereInTheWritersBlocks) {
    // The writer looks at its text 64 bytes at a time: a string of every length from 0 to 130
    // moves what follows it across every block boundary, so an escape, a backslash before "/",
    // a run of white space or an empty container each straddle one somewhere. Each instruction
    // set the machine has gets its turn.
    const std::string spaces(70, ' ');
    for (const InstructionSet set : instruction_sets_here()) {
        // The limit is declared in the outer loop's body, so it stays in place for all 131 lengths
        // tried with one instruction set and ends before the next set begins.
        const InstructionSetLimit limit(set);
        for (std::size_t length = 0; length <= 130; ++length) {
            SCOPED_TRACE("string of " + std::to_string(length) + " bytes first, " + name_of(set));
            const std::string first(length, 'x');
            TempDir dir;
            // The second string tests how backslashes pair up. In b\\/c the two backslashes form
            // one escape and the slash stands alone, so the text stays; in c\\\/d the third
            // backslash belongs to the slash and is dropped. Both come out as \\/ in the file. The
            // runs of 70 spaces are longer than a 64-byte block, so each crosses a block boundary
            // wherever it starts.
            write_file(dir / "data.json", R"({"@odata.context":"c","value":[")" + first +
                                              R"(", "a\/b\\/c\\\/d\"\/e\\" ,)" + spaces + "{" +
                                              spaces + "},[ 1 ," + spaces + "true" + spaces +
                                              "],\"\\\\\"" + spaces + "]}");
            std::filesystem::create_directory(dir / "out");
            // The document has five elements, so a segment size of 10 puts them all in the first
            // file.
            const auto run = run_split(dir / "data.json", dir / "out", 10);
            ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
            EXPECT_EQ(
                read_file(dir / "out" / "data_segment_1.json"),
                with_platform_line_endings("{\n    \"@odata.context\": \"c\",\n    \"value\": [\n"
                                           "        \"" +
                                           first +
                                           "\",\n"
                                           "        \"a/b\\\\/c\\\\/d\\\"/e\\\\\",\n"
                                           "        {},\n"
                                           "        [\n"
                                           "            1,\n"
                                           "            true\n"
                                           "        ],\n"
                                           "        \"\\\\\"\n"
                                           "    ]\n"
                                           "}\n"));
        }
    }
}

TEST_F(SplitJobTest, StringsAndRepeatedMemberNamesAreCopiedAsTheyStand) {
    // Escapes other than "\/" may be kept or decoded; the values must read back the same.
    const std::string element =
        R"({"s":"tab\t nl\n q\" bs\\ \u00e9 \ud83d\ude00 \u0000 lone \udc00 caf)"
        "\xC3\xA9 \xF0\x9F\x98\x80"
        R"(","a":1,"a":2,"Media":[1],"Media":{"x":"y"}})";
    // The record in front makes the tested element the second of its run, and the size of 5 keeps
    // both in one file.
    const auto run = split(R"({"@odata.context":"c","value":[{"z":0},)" + element + "]}", 5);
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(canonical_json(output("data_segment_1.json")),
              R"({"@odata.context":"c","value":[{"z":0},)" + *canonical_json(element) + "]}");
}

TEST_F(SplitJobTest, AnExistingSegmentFileIsReplaced) {
    // The old file is far longer than the new segment. If it were overwritten in place without
    // being cut short, the remaining x characters would follow the JSON and spoil the comparison
    // below.
    write_file(out() / "data_segment_1.json", std::string(10000, 'x'));
    write_file(out() / "data_segment_2.json", "old");
    const auto run = split(records_document(3), 2);

    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    // The exact list also shows that replacing the files leaves nothing else behind in the output
    // directory.
    EXPECT_EQ(output_files(), (Texts{"data_segment_1.json", "data_segment_2.json"}));
    EXPECT_EQ(canonical_json(output("data_segment_1.json")),
              canonical_segment(R"("ctx")", records_run(0, 2)));
    // Three records in runs of 2 give records 0 and 1 to the first file and record 2 alone to the
    // second. The end index of records_run is exclusive.
    EXPECT_EQ(canonical_json(output("data_segment_2.json")),
              canonical_segment(R"("ctx")", records_run(2, 3)));
}

// One job that must fail at a chosen file, with what should remain in the output directory and
// which status should come just before the error.
struct WriteFailureCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    const char* blocked; // a directory holds this segment file's name
    // The names expected in the output directory afterwards. The blocking directory is among them,
    // next to the segment files finished before the failure.
    Texts files_left;
    std::string last_progress_status; // the status before the error, "" when none
};

// A directory that already has the segment's name makes the write fail at a known point. Files
// written earlier stay, and the job stops with an error status.
TEST_F(SplitJobTest, ASegmentFileThatCannotBeWrittenEndsTheJobAndLeavesNoTemporary) {
    // The progress texts follow from the files done before the failure. Three records in runs of 2
    // need two files, so one finished file is 50.0%; two media elements with one file each also
    // stand at 50.0% after the first. When the first file fails there is no progress yet.
    const WriteFailureCase cases[] = {
        {"record mode, first file",
         records_document(3),
         2,
         "data_segment_1.json",
         {"data_segment_1.json"},
         ""},
        {"record mode, second file",
         records_document(3),
         2,
         "data_segment_2.json",
         {"data_segment_1.json", "data_segment_2.json"},
         "Total Items: 3 Processed: 50.0%"},
        {"media mode, second element",
         media_document({2, 2}),
         2,
         "data_segment_1_0.json",
         {"data_segment_0_0.json", "data_segment_1_0.json"},
         "Processed: 50.0% of 2 Total Items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "data.json", c.document);
        // This call creates the output directory too, as a parent of the blocking one. The entry
        // "inside" makes the blocker non-empty, so the last check can tell whether its content
        // survived.
        std::filesystem::create_directories(dir / "out" / c.blocked / "inside");
        const auto run = run_split(dir / "data.json", dir / "out", c.segment_size);

        EXPECT_TRUE(run.outcome.exception_Occured);
        const auto statuses = run.reporter.statuses();
        // The check further down reads the status before the last one. With fewer than two
        // statuses the unsigned index would wrap around, so the test has to stop here.
        ASSERT_GE(statuses.size(), 2u);
        const std::string prefix = "Error: cannot write '" + utf8(dir / "out" / c.blocked) + "': ";
        // Only the start of the message is fixed, as the rest is the system's own wording. Taking
        // substr from 0 cuts at the end of a shorter status, so a short message fails the
        // comparison and does not throw.
        EXPECT_EQ(statuses.back().substr(0, prefix.size()), prefix) << statuses.back();
        EXPECT_GT(statuses.back().size(), prefix.size()) << "the system's reason is missing";
        // The reason from the system must not bring a line break into the status.
        EXPECT_EQ(statuses.back().find('\n'), std::string::npos);
        // With no progress reported, the status before the error is the one announcing the
        // segmenting itself.
        EXPECT_EQ(statuses[statuses.size() - 2],
                  c.last_progress_status.empty() ? segmenting_text : c.last_progress_status);
        // The blocking directory is untouched, and no temporary file is left anywhere.
        EXPECT_EQ(list_dir(dir / "out"), c.files_left);
        EXPECT_EQ(list_dir(dir / "out" / c.blocked), Texts{"inside"});
    }
}

// The job does not create the output directory. The error names the first segment file, not the
// directory, and the directory is still absent afterwards.
TEST_F(SplitJobTest, AMissingOutputDirectoryFailsOnTheFirstFile) {
    const auto missing = temp.path() / "no such directory";
    const auto run = run_split(write_input(records_document(2)), missing, 1);
    EXPECT_TRUE(run.outcome.exception_Occured);
    const std::string prefix =
        "Error: cannot write '" + utf8(missing / "data_segment_1.json") + "': ";
    EXPECT_EQ(run.reporter.last_status().substr(0, prefix.size()), prefix)
        << run.reporter.last_status();
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(SegmentBaseName, TakesTheLastComponentLessItsExtension) {
    // A compression suffix goes first and then one ordinary extension, both in either letter case:
    // export.json.xz.gz loses .gz and .xz and keeps export.json. A name is never reduced to
    // nothing or to dots alone, so .json and ..json stay whole. The literals with \xC3\xA9 are
    // split in two because a hex escape would otherwise take in the e that follows.
    const struct {
        const char* input;
        const char* base;
    } cases[] = {
        {"export.json", "export"},
        {"export.final.json", "export.final"},
        {"data", "data"},
        {".json", ".json"},
        {"..json", "..json"},
        {"...", "..."},
        {".hidden.json", ".hidden"},
        {"a..json", "a."},
        {"a.", "a"},
        {"export.JSON", "export"},
        {"dir/sub/export.json", "export"},
        {"/abs/dir.d/data", "data"},
        {"dir.d/.json", ".json"},
        // A compressed file's name loses both suffixes.
        {"../up/x.tar.gz", "x"},
        {"export.json.gz", "export"},
        {"events.jsonl.ZST", "events"},
        {"export.gz", "export"},
        {"export.json.bz2", "export"},
        {"export.json.xz.gz", "export.json"},
        {".gz", ".gz"},
        {".json.gz", ".json"},
        {"donn\xC3\xA9"
         "es.json",
         "donn\xC3\xA9"
         "es"},
#ifdef _WIN32
        {"C:\\exports\\export.json", "export"},
        {"C:\\exports/sub\\..json", "..json"},
        {"dir.d\\data", "data"},
#else
        {"dir\\export.json", "dir\\export"}, // a backslash is an ordinary character here
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(segment_base_name(path_from_utf8(c.input))), c.base) << c.input;
    }
}

// A segment name read back gives the base and numbers it was made from; any other name gives
// nothing.
TEST(SegmentName, ReadsBackWhatTheNamesWereMadeOf) {
    // Rows that are not segment names carry filler in the later fields, which is not compared. The
    // compression defaults to none, so only compressed names spell it out. The rows show that the
    // last "_segment_" divides the name, that leading zeros are accepted (007 reads as 7), that a
    // number beyond INT64_MAX is refused, and that suffixes must be lower case, unlike those of
    // input files.
    const struct {
        const char* name;
        bool is_segment_name;
        const char* base;
        std::int64_t first;
        // Present only for media names, which have two numbers. A .jsonl name with two numbers is
        // no segment name.
        std::optional<std::int64_t> second;
        bool json_lines;
        SegmentCompression compression = SegmentCompression::none;
    } cases[] = {
        {"export_segment_12.json", true, "export", 12, std::nullopt, false},
        {"export_segment_12.json.gz", true, "export", 12, std::nullopt, false,
         SegmentCompression::gzip},
        {"events_segment_3.jsonl.zst", true, "events", 3, std::nullopt, true,
         SegmentCompression::zstd},
        {"data_segment_0_7.json.zst", true, "data", 0, 7, false, SegmentCompression::zstd},
        {"export_segment_1.json.zst.gz", false, "", 0, std::nullopt, false},
        {"export_segment_1.json.gz.gz", false, "", 0, std::nullopt, false},
        {"export_segment_1.json.GZ", false, "", 0, std::nullopt, false},
        {"export_segment_1.json.xz", false, "", 0, std::nullopt, false},
        {"export_segment_1.gz", false, "", 0, std::nullopt, false},
        {"export_segment_3.jsonl", true, "export", 3, std::nullopt, true},
        {"data_segment_0_7.json", true, "data", 0, 7, false},
        {"a_segment_1_segment_2.json", true, "a_segment_1", 2, std::nullopt, false},
        {"_segment_4.json", true, "", 4, std::nullopt, false},
        {"x.y_segment_007.json", true, "x.y", 7, std::nullopt, false},
        {"big_segment_9223372036854775807.json", true, "big", INT64_MAX, std::nullopt, false},
        {"big_segment_9223372036854775808.json", false, "", 0, std::nullopt, false},
        {"export.json", false, "", 0, std::nullopt, false},
        {"export_segment_.json", false, "", 0, std::nullopt, false},
        {"export_segment_1.txt", false, "", 0, std::nullopt, false},
        {"export_segment_1.JSON", false, "", 0, std::nullopt, false},
        {"export_segment_1.json.tmp", false, "", 0, std::nullopt, false},
        {"export_segment_1_2.jsonl", false, "", 0, std::nullopt, false},
        {"export_segment_1_2_3.json", false, "", 0, std::nullopt, false},
        {"export_segment_1_.json", false, "", 0, std::nullopt, false},
        {"export_segment_-1.json", false, "", 0, std::nullopt, false},
        {"export_segment_1a.json", false, "", 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<SegmentName> parts = parse_segment_name(path_from_utf8(c.name));
        // A mismatch ends the test. Rows that are rightly refused skip the block below, as there
        // are no parts to look at.
        ASSERT_EQ(parts.has_value(), c.is_segment_name) << c.name;
        if (parts) {
            EXPECT_EQ(utf8(parts->base), c.base) << c.name;
            EXPECT_EQ(parts->first, c.first) << c.name;
            EXPECT_EQ(parts->second, c.second) << c.name;
            EXPECT_EQ(parts->json_lines, c.json_lines) << c.name;
            EXPECT_EQ(parts->compression, c.compression) << c.name;
        }
    }
    // What the builders make reads back as what they were given.
    const std::filesystem::path base = path_from_utf8("donn\xC3\xA9"
                                                      "es");
    // The base has a non-ASCII character, so the round trip also covers names outside ASCII.
    const std::optional<SegmentName> record = parse_segment_name(record_segment_name(base, 41));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->base, base);
    EXPECT_EQ(record->first, 41);
    EXPECT_FALSE(record->second || record->json_lines);
    // The third argument selects the .jsonl ending, which must come back as json_lines.
    const std::optional<SegmentName> lines = parse_segment_name(record_segment_name(base, 5, true));
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->first, 5);
    EXPECT_TRUE(lines->json_lines);
    const std::optional<SegmentName> media = parse_segment_name(media_segment_name(base, 3, 0));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->base, base);
    EXPECT_EQ(media->first, 3);
    // Zero is a real second number and has to differ from an absent one. Comparing the optional
    // with 0 fails when it is empty, so this covers both.
    EXPECT_EQ(media->second, 0);
    // The names are also compared as text, because a builder and a parser that shared the same
    // mistake would still agree with each other. The compression suffix comes after .json or
    // .jsonl.
    EXPECT_EQ(utf8(record_segment_name("export", 1, false, SegmentCompression::gzip)),
              "export_segment_1.json.gz");
    EXPECT_EQ(utf8(record_segment_name("events", 3, true, SegmentCompression::zstd)),
              "events_segment_3.jsonl.zst");
    EXPECT_EQ(utf8(media_segment_name("data", 2, 0, SegmentCompression::gzip)),
              "data_segment_2_0.json.gz");
}

// Runs whole jobs to show that the base taken from the input's name reaches the files. "..json"
// keeps its full name as the base, and a space or a non-ASCII letter passes through unchanged.
TEST_F(SplitJobTest, SegmentFilesAreNamedAfterTheInputFile) {
    const struct {
        const char* input;
        const char* document_kind;
        Texts files;
    } cases[] = {
        {"export.final.json",
         "records",
         {"export.final_segment_1.json", "export.final_segment_2.json"}},
        {"..json", "records", {"..json_segment_1.json", "..json_segment_2.json"}},
        {"data", "media", {"data_segment_0_0.json", "data_segment_0_1.json"}},
        {"exp \xC3\xB6rt.json",
         "media",
         {"exp \xC3\xB6rt_segment_0_0.json", "exp \xC3\xB6rt_segment_0_1.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        // Either document has two items to split, two Media items in one element or two records,
        // so the segment size of 1 below gives two files in each case.
        const std::string document =
            std::string(c.document_kind) == "media" ? media_document({2}) : records_document(2);
        write_file(dir / path_from_utf8(c.input), document);
        std::filesystem::create_directory(dir / "out");
        const auto run = run_split(dir / path_from_utf8(c.input), dir / "out", 1);
        EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
        // The input lies beside the output directory, not in it, so the listing must hold exactly
        // the segment files.
        EXPECT_EQ(list_dir(dir / "out"), c.files);
    }
}

} // namespace
} // namespace tranchette::tests
