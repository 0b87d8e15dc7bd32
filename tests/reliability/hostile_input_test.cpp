// Inputs built to hurt: extreme nesting, huge strings and arrays, repeated names, every control
// character and escape, broken bytes at the far end of large files. Each job must end quickly
// and within a memory budget, and either write exactly the input's values or refuse with the
// right error line and no file. The large cases run in a child process, so that its peak
// memory is the job's own and a crash fails the test instead of ending the suite.
#include "split/src/input/passed_text.h"
#include "split/src/scan/index/collection_index.h"
#include "split/src/write/write_buffer.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/compressed_bytes.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

// 1,048,576 bytes. The unsigned 64-bit type keeps the products and byte counts below out of signed
// arithmetic.
constexpr std::uint64_t mib = 1u << 20;
// Already quoted JSON text, so it can be joined straight into a document as a member value and
// compared with what comes back in the output.
const std::string context = "\"https://example.com/odata/$metadata#Items\"";

// The size of large inputs: full in the normal build, a tenth under the sanitizers.
constexpr std::uint64_t scaled(std::uint64_t full) {
    // Integer division, so 5,000,000 records become 500,000. Tests derive their segment sizes and
    // expected totals from the scaled count, which keeps both builds consistent.
    return sanitized_build ? full / 10 : full;
}

std::string position(std::size_t line, std::size_t column, std::size_t byte) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(byte) + ")";
}

// Position of byte `offset` of a text with only ASCII before it.
std::string ascii_position(std::string_view text, std::size_t offset) {
    // Only bytes below `offset` are read, so an offset equal to the text's size is allowed and
    // names the place just past the end. With "{\n  x" and offset 4, the newline at byte 1 sets
    // the line to 2 and its start to 2, giving column 3.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    // Columns are counted in bytes here, which is why the text before the offset has to be ASCII.
    return position(line, offset - line_start + 1, offset);
}

// Gives each test its own temporary directory with an input path and an empty output directory,
// plus the means to run a job in a child process and judge its report and memory. Tests write
// `input` first, run the job, then compare the files in `out`.
class HostileInput : public ::testing::Test {
protected:
    // Runs after the members declared further down are initialised, so `out` already points into
    // the temporary directory.
    HostileInput() { fs::create_directory(out); }

    // Runs the job in a child process; `stop_after_files` > 0 sets the stop flag from the
    // progress event of that file.
    JobRun job_in_child(std::int64_t segment_size, std::int64_t stop_after_files = 0) {
        // The job's report comes back as the child's encoded output. The reporter and the stop
        // flag live inside the lambda, so changes to them are seen only in the child and
        // everything a test checks has to pass through `encode` and `decode`.
        const ChildResult child = run_in_child([&] {
            HookedReporter reporter;
            std::atomic<bool> stop{false};
            reporter.on_event = [&](const std::string&, double) {
                // With the default of 0 the first condition is false and the flag stays unset.
                // Once set it is not cleared, so later events cannot restart the job.
                if (stop_after_files > 0 &&
                    static_cast<std::int64_t>(reporter.payloads.size()) >= stop_after_files) {
                    stop = true;
                }
            };
            return encode(run_split(input, out, segment_size, reporter, &stop));
        });
        if (!child.ok()) {
            // A child that did not end properly fails the test here without stopping it. The
            // returned run is marked failed and holds one status, so checks that read the last
            // status still find an entry, and that entry tells what happened to the child.
            ADD_FAILURE() << child.describe();
            JobRun dead;
            dead.failed = true;
            dead.statuses.push_back("(no job report: " + child.describe() + ")");
            return dead;
        }
        return decode(child.output);
    }

    // The job's peak memory within a bound that does not grow with the input: the windows of the
    // input it reads (a few of passed_text_window bytes each), the write buffers of its two
    // formatting threads, `extra` bytes for the job's own tables and 32 MiB to spare.
    void expect_memory_within(const JobRun& run, std::uint64_t extra = 0) const {
        if (sanitized_build) {
            return; // shadow memory and quarantine make the figure meaningless
        }
        // None of these terms depends on the input's size. A test whose job needs tables that do
        // grow has to state their size in `extra`.
        const std::uint64_t budget =
            4 * passed_text_window + 2 * write_buffer_size + extra + 32 * mib;
        // The recorded figure is rounded down to whole MiB, while the check below compares bytes.
        // A test that comes here more than once keeps the last recorded value under this key.
        RecordProperty("peak_memory_growth_mib", std::to_string(run.peak_growth_kib / 1024));
        EXPECT_LE(static_cast<std::uint64_t>(run.peak_growth_kib) * 1024, budget)
            << "the job's peak memory is " << run.peak_growth_kib / 1024 << " MiB";
    }

    std::string cannot_split_error(const std::string& what, std::size_t offset,
                                   std::string_view text) const {
        return "Error: " + what + " at " + ascii_position(text, offset);
    }

    // Has to stay declared before `input` and `out`, because members are initialised in order of
    // declaration and both paths are built from it.
    tests::TempDir dir;
    // The stem "export" reappears in the expected output names, such as export_segment_1.json, so
    // renaming this file breaks those checks.
    fs::path input = dir / "export.json";
    fs::path out = dir / "out";
};

// ---------------------------------------------------------------------------------------------
// Nesting

struct DeepCase {
    const char* name;
    const char* opener; // one level
    const char* closer; // "" leaves the document unclosed
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const DeepCase& c, std::ostream* os) {
    *os << c.name;
}

// Offset, within `opener` repeated, of the bracket that opens level `level` (from 1) of them.
std::size_t bracket_of_level(const std::string& opener, int level) {
    // An opener can hold several brackets, and the arithmetic below divides by their number, so
    // each needs at least one. For "[{\"\":", which has two brackets in 5 bytes, level 9999 gives
    // 4999 whole openers and 0 brackets within the next, so offset 4999 * 5 + 0 = 24995.
    const auto per_opener = static_cast<int>(
        std::count_if(opener.begin(), opener.end(), [](char c) { return c == '[' || c == '{'; }));
    const int whole = (level - 1) / per_opener;
    int within = (level - 1) % per_opener;
    for (std::size_t i = 0; i < opener.size(); ++i) {
        // The decrement stands behind the bracket test, so other characters of the opener do not
        // use up the count.
        if ((opener[i] == '[' || opener[i] == '{') && within-- == 0) {
            return static_cast<std::size_t>(whole) * opener.size() + i;
        }
    }
    // Not reached for levels from 1 up: `within` is smaller than the number of brackets, so the
    // loop returns first.
    return std::string::npos;
}

// Adds the test parameter to the fixture, so that TEST_P bodies can use both GetParam() and the
// helpers of HostileInput.
class DeepNesting : public HostileInput, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepNesting, AMillionLevelsAreRefusedAtTheFirstLevelTooMany) {
    const std::string prefix = "{\"value\":[";
    const std::string opener = GetParam().opener;
    const std::string closer = GetParam().closer;
    // Counts repeats of the opener, not brackets: the mixed case opens two levels with each repeat
    // and so reaches two million.
    constexpr std::size_t levels = 1000000;
    {
        // The enclosing block frees this text, several megabytes for some shapes, before the job
        // starts.
        std::string document = prefix;
        document.reserve(prefix.size() + levels * (opener.size() + closer.size()) + 2);
        for (std::size_t i = 0; i < levels; ++i) {
            document += opener;
        }
        document += '1';
        for (std::size_t i = 0; i < levels; ++i) {
            document += closer;
        }
        document += "]}";
        tests::write_file(input, document);
    }

    const JobRun run = job_in_child(1);

    // The opening bracket of level 10001 is the first one too many.
    const std::size_t offset = prefix.size() + bracket_of_level(opener, max_nesting_depth + 1 - 2);
    // The prefix opens two levels itself, the object and the "value" array, so level 10001 of the
    // document is level 9999 of the openers. For plain arrays that is byte 10 + 9998 = 10008,
    // column 10009.
    EXPECT_TRUE(failed_with(run, "Error: nesting deeper than 10000 levels at " +
                                     position(1, offset + 1, offset)));
    // The nesting error has to be found before any output file is created, although the first
    // record would begin well before it.
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    expect_memory_within(run);
}

// The third shape has no closers, so the refusal must come from the depth alone and not from the
// missing end of the document.
INSTANTIATE_TEST_SUITE_P(Shapes, DeepNesting,
                         ::testing::Values(DeepCase{"Arrays", "[", "]"},
                                           DeepCase{"Objects", "{\"a\":", "}"},
                                           DeepCase{"MixedUnclosed", "[{\"\":", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Indentation grows with the square of the depth: about 20,000 lines at an average depth of 5,000
// make 100 million indentation steps, which at the stated 400 MB is four bytes a step.
TEST_F(HostileInput, NestingAtTheLimitIsSplit) {
    if (sanitized_build) {
        GTEST_SKIP() << "writes 400 MB of indentation";
    }
    // 10000 levels in all: the top-level object, "value", and 9998 arrays in the first record.
    const std::string nested = std::string(9998, '[') + std::string(9998, ']');
    tests::write_file(input, "{\"value\":[" + nested + ",2]}");

    const JobRun run = job_in_child(1);

    ASSERT_TRUE(succeeded(run));
    ASSERT_EQ(names_in(out),
              (std::vector<std::string>{"export_segment_1.json", "export_segment_2.json"}));
    // The comparison is made on compacted text, so the indentation does not matter. A document
    // without "@odata.context" gets a null one in its segments.
    EXPECT_EQ(compact_json_file(out / "export_segment_1.json"),
              "{\"@odata.context\":null,\"value\":[" + nested + "]}");
    fs::remove_all(out);
}

// ---------------------------------------------------------------------------------------------
// Size

TEST_F(HostileInput, TwoHundredMegabyteString) {
    // One record holding a 200 MB string with escapes throughout, then a small one.
    const std::string piece = "0123456789 abcdef \\\"quoted\\\" \\\\ \\n\\t\\u00e9 \xc3\xa9 / end;";
    // Rounded down to whole pieces, so that the string does not end in the middle of an escape.
    const std::uint64_t pieces = scaled(200 * mib) / piece.size();
    const std::string head = "{\"@odata.context\":" + context + ",\"value\":[{\"s\":\"";
    const std::string tail = "\"},{\"id\":2}]}";
    {
        std::ofstream file(input, std::ios::binary);
        file << head;
        // Writing 4096 pieces at a time keeps the number of writes small. The last write is cut to
        // the pieces that are left, so the file holds exactly `pieces` of them.
        std::string chunk;
        for (int i = 0; i < 4096; ++i) {
            chunk += piece;
        }
        for (std::uint64_t written = 0; written < pieces; written += 4096) {
            file.write(chunk.data(),
                       static_cast<std::streamsize>(
                           std::min<std::uint64_t>(4096, pieces - written) * piece.size()));
        }
        file << tail;
    }

    const JobRun run = job_in_child(1);

    ASSERT_TRUE(succeeded(run));
    ASSERT_EQ(names_in(out),
              (std::vector<std::string>{"export_segment_1.json", "export_segment_2.json"}));
    {
        std::string expected = "{\"@odata.context\":" + context + ",\"value\":[{\"s\":\"";
        expected.reserve(expected.size() + pieces * piece.size() + 8);
        for (std::uint64_t i = 0; i < pieces; ++i) {
            expected += piece;
        }
        expected += "\"}]}";
        const std::string written = compact_json_file(out / "export_segment_1.json");
        EXPECT_EQ(written.size(), expected.size());
        // A plain comparison instead of EXPECT_EQ, so that a mismatch does not print two strings
        // of 200 MB. The size check above already gives a useful hint.
        EXPECT_TRUE(written == expected) << "the string was not written back unchanged";
    }
    EXPECT_EQ(compact_json_file(out / "export_segment_2.json"),
              "{\"@odata.context\":" + context + ",\"value\":[{\"id\":2}]}");
    // The budget has no term for the 200 MB record, so a job that held the record in memory as a
    // whole would exceed it.
    expect_memory_within(run);
    fs::remove_all(out);
}

// Numbering the records makes a lost, doubled or swapped one visible in the comparison.
std::string tiny_record(std::uint64_t i) {
    return "{\"i\":" + std::to_string(i) + "}";
}

TEST_F(HostileInput, FiveMillionTinyRecords) {
    const std::uint64_t count = scaled(5000000);
    // Chosen to divide evenly: 1,000,000 records in each of five files, or 100,000 under the
    // sanitizers.
    const std::uint64_t segment_size = count / 5;
    {
        std::ofstream file(input, std::ios::binary);
        file << "{\"@odata.context\":" << context << ",\"value\":[";
        for (std::uint64_t i = 0; i < count; ++i) {
            file << (i > 0 ? "," : "") << tiny_record(i);
        }
        file << "]}";
    }

    const JobRun run = job_in_child(static_cast<std::int64_t>(segment_size));

    ASSERT_TRUE(succeeded(run));
    EXPECT_EQ(run.total_segments, 5);
    EXPECT_EQ(run.statuses.back(), "Total Items: " + std::to_string(count) + " Processed: 100.0%");
    ASSERT_EQ(names_in(out).size(), 5u);
    // Segment k holds the records from k * segment_size up to, but not including, (k + 1) *
    // segment_size, while file names count from 1. In the full build k = 1 is
    // export_segment_2.json with records 1,000,000 to 1,999,999.
    for (std::uint64_t k = 0; k < 5; ++k) {
        std::string expected = "{\"@odata.context\":" + context + ",\"value\":[";
        for (std::uint64_t i = k * segment_size; i < (k + 1) * segment_size; ++i) {
            if (i > k * segment_size) {
                expected += ',';
            }
            expected += tiny_record(i);
        }
        expected += "]}";
        const auto name = "export_segment_" + std::to_string(k + 1) + ".json";
        EXPECT_TRUE(compact_json_file(out / name) == expected) << name << " differs";
    }
    expect_memory_within(run);
}

// JSON Lines of two bytes a line ("1\n"), validated in runs of lines on several threads and,
// gzip-compressed, split as they come: each run holds a size for each of its entries, and the
// runs in memory are bounded by their entries as well as by their number.
TEST_F(HostileInput, TwentyMillionOneByteLinesStayWithinTheMemoryBound) {
    const std::uint64_t count = scaled(20000000);
    std::string lines;
    lines.reserve(2 * count);
    for (std::uint64_t i = 0; i < count; ++i) {
        lines += "1\n";
    }
    tests::write_file(input, lines);
    const fs::path packed = dir / "export.jsonl.gz";
    // Packs the same lines, so both ways of reading must give the same number of segments from the
    // same data.
    tests::write_file(packed, test::gzip_bytes(lines));
    SplitOptions options;
    options.input_format = SplitOptions::Format::json_lines;
    options.format = SplitOptions::Format::json_lines;
    for (const fs::path& from : {input, packed}) {
        SCOPED_TRACE(from.filename().string());
        fs::remove_all(out);
        fs::create_directory(out);
        // Starts the child itself because `job_in_child` takes no SplitOptions.
        const ChildResult child = run_in_child([&] {
            HookedReporter reporter;
            return encode(
                run_split(from, out, static_cast<std::int64_t>(count / 4), options, reporter));
        });
        ASSERT_TRUE(child.ok()) << child.describe();
        const JobRun run = decode(child.output);
        ASSERT_TRUE(succeeded(run));
        EXPECT_EQ(run.total_segments, 4);
        if (!sanitized_build) {
            // Tighter than `expect_memory_within`, with nothing added for windows or buffers. The
            // 40,000,000 bytes of text are about 38 MiB, so keeping all of the unpacked lines in
            // memory would already break the bound.
            EXPECT_LE(static_cast<std::uint64_t>(run.peak_growth_kib) * 1024, 32 * mib)
                << "the job's peak memory grew by " << run.peak_growth_kib / 1024 << " MiB";
        }
    }
}

TEST_F(HostileInput, FiveMillionMediaEntriesStoppedAfterAHundredFiles) {
    const std::uint64_t count = scaled(5000000);
    {
        std::ofstream file(input, std::ios::binary);
        // A first record with a "Media" array makes the job split that array, one entry a file
        // here, and repeat the record's other members in each file. "After" stands behind the
        // array, so the job must get past all the entries before it can complete even the first
        // file.
        file << "{\"@odata.context\":" << context << ",\"value\":[{\"Id\":\"x\",\"Media\":[";
        for (std::uint64_t i = 0; i < count; ++i) {
            file << (i > 0 ? "," : "") << tiny_record(i);
        }
        file << "],\"After\":true}]}";
    }

    const JobRun run = job_in_child(1, 100);

    // A stopped job counts as failed, but the files it had finished stay, and the checks below
    // require them to be complete.
    EXPECT_TRUE(failed_with(run, "Error: stopped before all segment files were written"));
    EXPECT_EQ(run.progress_events, 100);
    std::vector<std::string> expected_names;
    for (int j = 0; j < 100; ++j) {
        expected_names.push_back("export_segment_0_" + std::to_string(j) + ".json");
    }
    // String order differs from number order: "export_segment_0_10.json" comes before
    // "export_segment_0_2.json".
    std::sort(expected_names.begin(), expected_names.end());
    ASSERT_EQ(names_in(out), expected_names);
    for (int j = 0; j < 100; ++j) {
        EXPECT_EQ(compact_json_file(out / ("export_segment_0_" + std::to_string(j) + ".json")),
                  "{\"@odata.context\":" + context + ",\"value\":[{\"Id\":\"x\",\"Media\":[" +
                      tiny_record(static_cast<std::uint64_t>(j)) + "],\"After\":true}]}");
    }
    // The job's tables: a span per run of "Media" (16 bytes), doubled while they grow.
    expect_memory_within(run, 2 * 16 * count);
}

TEST_F(HostileInput, InvalidUtf8AtTheEndOfALargeFile) {
    struct Tail {
        const char* name;
        std::string bytes;
    };
    // Each entry breaks a different rule of UTF-8. The four-byte one, for example, would encode
    // U+110000, the first value past the limit.
    const Tail tails[] = {
        {"stray continuation byte", "\x80"},    {"sequence cut short", "\xe2\x82"},
        {"overlong form", "\xc0\xaf"},          {"surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"}, {"never a lead byte", "\xff"},
    };
    std::string body = "{\"@odata.context\":" + context + ",\"value\":[";
    while (body.size() < scaled(50 * mib)) {
        body += "{\"id\":12345,\"text\":\"plain ascii\"},";
    }
    body += "\"last ";
    for (const Tail& tail : tails) {
        SCOPED_TRACE(tail.name);
        tests::write_file(input, body + tail.bytes + "\"]}");
        const JobRun run = job_in_child(1000);
        // The error names the first byte of the bad sequence, also where only a later byte shows
        // that it is bad, as in the one cut short by the closing quote.
        EXPECT_TRUE(failed_with(run, "Error: invalid UTF-8 at " +
                                         position(1, body.size() + 1, body.size())));
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
        expect_memory_within(run);
    }
}

TEST_F(HostileInput, ExtremeSegmentSizes) {
    struct Mode {
        std::string document;
        std::string file;     // the one segment file
        std::string contents; // what it reads back as
    };
    // One document for each way of splitting. In the second, the empty "Media" of the later
    // element yields no file, so one segment is still the right total.
    const Mode modes[] = {
        {collection({"1", "2", "3"}), "export_segment_1.json", collection({"1", "2", "3"})},
        {collection({"{\"Media\":[1,2,3]}", "{\"Media\":[]}"}), "export_segment_0_0.json",
         collection({"{\"Media\":[1,2,3]}"})},
    };
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    // Sizes at which careless arithmetic overflows 64 bits: 3 + size - 1 passes the maximum for
    // the first two, and doubling 2^62 does for the third.
    for (const std::int64_t size : {most, most - 1, std::int64_t{1} << 62}) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::to_string(size) + " " + mode.file);
            fs::remove_all(out);
            fs::create_directory(out);
            tests::write_file(input, mode.document);
            const JobRun run = run_split(input, out, size);
            ASSERT_TRUE(succeeded(run));
            EXPECT_EQ(run.total_segments, 1);
            ASSERT_EQ(names_in(out), std::vector<std::string>{mode.file});
            EXPECT_TRUE(same_json(tests::read_file(out / mode.file), mode.contents));
        }
    }
    fs::remove_all(out);
    fs::create_directory(out);
    // `input` still holds a valid document from the loop above, so the size is the only thing to
    // refuse. The error must be the one status reported.
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{-1}, least}) {
        SCOPED_TRACE(size);
        const JobRun run = run_split(input, out, size);
        EXPECT_TRUE(failed_with(run, "Error: segment size must be at least 1, got " +
                                         std::to_string(size)));
        EXPECT_EQ(run.statuses.size(), 1u);
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------------------------
// Names, characters and broken documents: small inputs with exact outcomes.

TEST_F(HostileInput, RepeatedMemberNames) {
    // Values 0 to 9999 all under the name "a", so dropping or merging repeats would change the
    // record.
    std::string many_a = "{";
    for (int i = 0; i < 10000; ++i) {
        many_a += (i > 0 ? ",\"a\":" : "\"a\":") + std::to_string(i);
    }
    many_a += "}";
    struct Case {
        const char* name;
        std::string document;
        std::vector<std::string> files; // with their expected content after '='
        std::string error;              // empty when the job succeeds
        std::string error_at;           // the error names this occurrence of this text
        int occurrence;
    };
    const std::string m1 = "{\"Media\":[1],\"k\":1,\"k\":2}";
    // Repeats are refused only for names the splitting depends on: "value" and "@odata.context" at
    // the top level, and "Media" when that array is what is split. Others are copied with all
    // their repeats in place, even "Media" in a later record when whole records are split.
    const Case cases[] = {
        {"record repeats a name 10000 times",
         collection({many_a, "{\"b\":1,\"b\":{\"b\":2,\"b\":3}}", "3"}),
         {"export_segment_1.json=" + collection({many_a, "{\"b\":1,\"b\":{\"b\":2,\"b\":3}}"}),
          "export_segment_2.json=" + collection({"3"})},
         "",
         "",
         0},
        {"other top-level members repeat",
         "{\"x\":1,\"value\":[1,2,3],\"x\":2,\"x\":[]}",
         {"export_segment_1.json={\"@odata.context\":null,\"value\":[1,2]}",
          "export_segment_2.json={\"@odata.context\":null,\"value\":[3]}"},
         "",
         "",
         0},
        {"record mode copies a later element's repeated Media",
         collection({"{\"id\":1}", "{\"Media\":[1],\"Media\":2}"}),
         {"export_segment_1.json=" + collection({"{\"id\":1}", "{\"Media\":[1],\"Media\":2}"})},
         "",
         "",
         0},
        {"media mode repeats other names",
         collection({m1}),
         {"export_segment_0_0.json=" + collection({m1})},
         "",
         "",
         0},
        {"value twice",
         "{\"value\":[1,2],\"value\":[3,4]}",
         {},
         "duplicate member 'value'",
         "\"value\"",
         2},
        {"@odata.context twice",
         "{\"@odata.context\":1,\"value\":[1,2],\"@odata.context\":1}",
         {},
         "duplicate member '@odata.context'",
         "\"@odata.context\"",
         2},
        {"Media twice in the first element",
         collection({"{\"Media\":[1],\"Media\":[1]}"}),
         {},
         "duplicate member 'Media'",
         "\"Media\"",
         2},
        {"Media twice in a later element",
         collection({"{\"Media\":[1]}", "{\"Media\":[2],\"Media\":[3]}"}),
         {"export_segment_0_0.json=" + collection({"{\"Media\":[1]}"})},
         "duplicate member 'Media'",
         "\"Media\"",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directory(out);
        tests::write_file(input, c.document);
        const JobRun run = run_split(input, out, 2);
        if (c.error.empty()) {
            EXPECT_TRUE(succeeded(run));
        } else {
            // Occurrences are counted from the start of the document, not of the element. For
            // "Media" twice in a later element the third one is meant: the first belongs to the
            // element before it.
            std::size_t offset = c.document.find(c.error_at);
            for (int n = 1; n < c.occurrence; ++n) {
                offset = c.document.find(c.error_at, offset + 1);
            }
            EXPECT_TRUE(failed_with(run, cannot_split_error(c.error, offset, c.document)));
        }
        std::vector<std::string> names;
        // Runs for failing cases too. A repeat met in a later element leaves the files already
        // written for earlier ones, and these must be whole and the only ones there.
        for (const std::string& file : c.files) {
            // Only the first '=' separates name from content, so the content may hold more of
            // them.
            const std::string name = file.substr(0, file.find('='));
            names.push_back(name);
            EXPECT_TRUE(same_json(tests::read_file(out / name), file.substr(name.size() + 1)))
                << name;
        }
        EXPECT_EQ(names_in(out), names);
    }
}

TEST_F(HostileInput, EveryEscapeAndControlCharacterIsWrittenBack) {
    std::string escaped_controls;
    for (int c = 0; c < 0x20; ++c) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, c % 2 ? "\\u%04X" : "\\u%04x", c);
        escaped_controls += buffer;
    }
    const std::vector<std::string> records = {
        "{\"controls\":\"" + escaped_controls + "\"}",
        R"({"short":"\" \\ \/ \b \f \n \r \t","url":"https:\/\/example.com\/a\/\/b\\\/"})",
        R"({"unicode":"\u00e9\u4E2D\ud83d\ude00\uFFFF\u0000","lone":["\ud800","\udfff","\udc00\ud800"]})",
        "{\"raw\":\"\x7f \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \xef\xbf\xbf\"}",
        R"({"\u0000name\n\"":"\\u0000 is not an escape here","":""})",
    };
    tests::write_file(input, collection(records));

    const JobRun run = run_split(input, out, 1);

    ASSERT_TRUE(succeeded(run));
    ASSERT_EQ(names_in(out).size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string name = "export_segment_" + std::to_string(k + 1) + ".json";
        const std::string text = tests::read_file(out / name);
        EXPECT_TRUE(same_json(text, collection({records[k]}))) << name;
        // "/" is written plainly: no backslash that is itself unescaped stands before a '/'.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            // A backslash is looked at together with the character it escapes, and both are then
            // skipped. In "\\\\/" the first backslash takes the second with it, so the slash after
            // them counts as plain.
            if (text[i] == '\\') {
                EXPECT_NE(text[i + 1], '/') << name << " keeps \"\\/\" at byte " << i;
                ++i;
            }
        }
    }
}

TEST_F(HostileInput, RawControlCharactersAndBadEscapesAreRefusedWhereTheyAre) {
    // 13 bytes long, so each refusal is expected at byte 13, column 14. For a bad escape that is
    // its backslash, not the character that makes it bad.
    const std::string before = "{\"value\":[\"ab";
    const std::string after = "zz\",2]}";                   // no hex digit, so "\\u12" stays short
    std::vector<std::pair<std::string, std::string>> cases; // inserted text, detail
    for (int c = 0; c < 0x20; ++c) {
        // Built from a count and a character because a C string holding NUL would be empty. For
        // the inserted line feed the expected line is still 1, since the break itself belongs to
        // the line it ends.
        cases.emplace_back(std::string(1, static_cast<char>(c)),
                           "unescaped control character in a string");
    }
    for (const char* escape : {"\\x", "\\u12", "\\U0041", "\\'", "\\a", "\\0", "\\u00g0"}) {
        cases.emplace_back(escape, "invalid escape in a string");
    }
    for (const auto& [inserted, detail] : cases) {
        SCOPED_TRACE("inserted byte " + std::to_string(static_cast<unsigned char>(inserted[0])) +
                     " then \"" + inserted.substr(1) + "\"");
        fs::remove_all(out);
        fs::create_directory(out);
        tests::write_file(input, before + inserted + after);
        const JobRun run = run_split(input, out, 1);
        EXPECT_TRUE(failed_with(run, "Error: invalid JSON at " +
                                         position(1, before.size() + 1, before.size()) + ": " +
                                         detail));
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
}

TEST_F(HostileInput, TruncatedDocumentsEndInUnexpectedEndOfInput) {
    const std::string documents[] = {
        collection({"{\"id\":1}", "{\"id\":2}"}),
        "{\n    \"@odata.context\": \"c\",\n    \"value\": [\n        {\"Media\": [1, 2]}\n    "
        "]\n}",
        "{\"value\":[1,2,\"abc\"]}",
        "{\"value\":[1,2,\"\\u00e9\"]}",
    };
    for (const std::string& document : documents) {
        const std::string truncated = document.substr(0, document.size() - 1);
        SCOPED_TRACE(truncated);
        tests::write_file(input, truncated);
        const JobRun run = run_split(input, out, 1);
        EXPECT_TRUE(failed_with(run, "Error: invalid JSON at " +
                                         ascii_position(truncated, truncated.size()) +
                                         ": unexpected end of input"));
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
}

TEST_F(HostileInput, NulByteInTheMiddle) {
    using namespace std::string_literals;
    struct Case {
        std::string document;
        std::string detail; // empty: valid, split into two files
    };
    // The `s` suffix keeps the bytes after an embedded NUL, which a plain C string would cut off.
    // In "\0002" the octal escape takes three digits at most, so this is a NUL followed by the
    // character '2'.
    const Case cases[] = {
        {"{\"value\":[1,\0002]}"s, "expected a value"},
        {"{\"value\":[1\0,2]}"s, "expected ',' or ']'"},
        {"{\"value\"\0:[1,2]}"s, "expected ':' after a member name"},
        {"{\"value\":[\"a\0b\",2]}"s, "unescaped control character in a string"},
        {"{\"va\0lue\":[1,2]}"s, "unescaped control character in a string"},

        {"{\"value\":[1,2]}\0"s, "unexpected content after the document"},
        {"{\"value\":[\"a\\u0000b\",2]}"s, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("NUL at byte " + std::to_string(c.document.find('\0')));
        fs::remove_all(out);
        fs::create_directory(out);
        tests::write_file(input, c.document);
        const JobRun run = run_split(input, out, 1);
        if (c.detail.empty()) {
            EXPECT_TRUE(succeeded(run));
            EXPECT_TRUE(same_json(tests::read_file(out / "export_segment_1.json"),
                                  "{\"@odata.context\":null,\"value\":[\"a\\u0000b\"]}"));
            continue;
        }
        const std::size_t nul = c.document.find('\0');
        EXPECT_TRUE(failed_with(run, "Error: invalid JSON at " + ascii_position(c.document, nul) +
                                         ": " + c.detail));
        // Holds also for the NUL behind the closing brace at byte 15, so even an error after the
        // last record has to be found before the first file is written.
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }
}

} // namespace
} // namespace tranchette::reliability
