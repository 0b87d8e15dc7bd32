// Runs the real tranchette-split program: what it writes to which stream, its exit statuses,
// the files it leaves, and stopping it with a signal in the middle of a job.
#include "tests/cli/program_run.h"
#include "tests/support/compressed_bytes.h"
#include "tests/support/job_run.h"
#include "tests/support/test_files.h"

#include "tests/reference/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tranchette::tests {
namespace {

namespace fs = std::filesystem;

// The path is fixed at compile time through a macro. CliTest::run puts it in front of its
// arguments; tests that call run_program or RunningProgram directly have to put it there
// themselves.
const std::string program = TRANCHETTE_SPLIT_PROGRAM;

// Builds a one-line document of `count` records with Ids 0 to count - 1; a count of 0 gives an
// empty array. The text of each record is chosen to show careless copying: a non-ASCII letter, a
// slash written with its optional escape, and a decimal with more digits than a double keeps,
// which would come back shorter after a trip through floating point.
std::string records_document(int count) {
    std::string text = R"({"@odata.context": "https://example.com/$metadata#Items", "value": [)";
    for (int i = 0; i < count; ++i) {
        // The separator goes in front of each record but the first, so the array never ends in a
        // comma, which would make the document invalid JSON.
        text += (i == 0 ? "" : ", ");
        const std::string n = std::to_string(i);
        text += R"({"Id": )" + n + R"(, "Name": "Élément \/ )" + n +
                R"(", "Ratio": 0.1000000000000000055511151231257827})";
    }
    return text + "]}";
}

// Two elements with nested arrays of three and two entries. The nested arrays are what gets cut,
// each on its own: at size 2 the first gives runs of 2 and 1, the second one run of 2, so three
// files in all, named by element and run, both counted from 0: 0_0, 0_1 and 1_0.
const std::string media_document =
    R"({"@odata.context": "ctx", "value": [)"
    R"({"Id": 1, "Media": [{"Url": "a"}, {"Url": "b"}, {"Url": "c"}], "Kind": "photo"},)"
    R"({"Id": 2, "Media": [{"Url": "d"}, {"Url": "e"}]}]})";

/// The lines of `text`, each without its "\n"; text after the last "\n" counts as a line.
std::vector<std::string> lines_of(const std::string& text) {
    // Blank lines are kept, so a stray one shows up in a comparison: "a\n\nb" gives "a", "" and
    // "b". A final line end adds nothing, so "a\n" and "a" both give one line, and empty text
    // gives no lines at all.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // Text without a final line end is taken up to its end. The step below then moves
            // `start` one past the size, which ends the loop.
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/// True when `text` holds a control character other than the line end.
bool has_control_characters(const std::string& text) {
    for (const char c : text) {
        // The cast matters where char is signed: the bytes of "É" would be negative there, fall
        // below 0x20 and be reported as control characters. A carriage return does count as one,
        // so a progress line redrawn in place would fail the checks made on captured streams.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Empty text gives an empty string instead of a call to back() on an empty vector, so a program
// that printed nothing fails the caller's comparison and does not crash the test run.
std::string last_line(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? "" : lines.back();
}

// Base of the fixtures here. GoogleTest builds a new fixture object for each test, so each test,
// and each parameter of a parameterized one, starts with a scratch folder of its own and sees no
// files of another.
class CliTest : public ::testing::Test {
protected:
    // Runs the program to its end inside the scratch folder, which is why the tests can pass bare
    // names such as "export.json" and find the results under `dir`. The arguments are taken by
    // value because the program's path is inserted in front of them; the caller's list stays as it
    // was.
    ProgramRun run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        return run_program(arguments, dir.path());
    }

    // Both the program's working folder and the place where tests put inputs and look for outputs.
    TempDir dir;
};

// --- Jobs that succeed -------------------------------------------------------------------------

struct SuccessCase {
    // Also becomes part of the test's name through the lambda at the instantiation, so it has to
    // be unique within its suite and made of letters, digits and underscores.
    const char* name;
    std::string document;
    std::vector<std::string> options; ///< after INPUT and OUTPUT_DIR
    std::int64_t engine_size;         ///< the segment size the options amount to
    // Checked against the engine's own count. The program's files are then compared with the
    // engine's, so this number holds for both: 12 records at size 5 make files of 5, 5 and 2,
    // hence 3.
    std::int64_t expected_files;
    // Set when the options hold --quiet or -q: both streams must then stay empty.
    bool quiet;
};

// GoogleTest finds this by the argument's type when it prints a parameter, so it has to stay in
// the same namespace as the struct. Without it a failing case would be shown as a dump of the
// struct's bytes.
void PrintTo(const SuccessCase& c, std::ostream* os) {
    *os << c.name;
}

class CliSuccess : public CliTest, public ::testing::WithParamInterface<SuccessCase> {};

// The program does the same job as the engine run directly: the same files byte for byte, every
// status text as a line of its own on standard error, and a summary on standard output.
TEST_P(CliSuccess, WritesWhatTheEngineWritesAndReportsEachStatusOnALine) {
    const SuccessCase& c = GetParam();
    write_file(dir / "export.json", c.document);
    // The "segments" folder is not made beforehand: creating it is part of the program's job in
    // each of these cases.
    std::vector<std::string> arguments = {"export.json", "segments"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());

    const ProgramRun result = run(arguments);

    fs::create_directory(dir / "reference");
    // The engine is run in this process on the same input, into a folder of its own, so neither
    // run can meet the other's files. Its segment size is given as a plain number, which makes
    // this a check of how the program read its options too.
    const JobRun reference = run_split(dir / "export.json", dir / "reference", c.engine_size);
    // These two checks stop the test at once: without a good reference the comparisons below would
    // say nothing about the program.
    ASSERT_FALSE(reference.outcome.exception_Occured) << reference.reporter.last_status();
    ASSERT_EQ(reference.outcome.total_segments, c.expected_files);

    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> files = list_dir(dir / "segments");
    // The names are compared first, as whole lists, so a missing or an extra file is reported as
    // such before any contents are read.
    EXPECT_EQ(files, list_dir(dir / "reference"));
    for (const std::string& name : files) {
        EXPECT_EQ(read_file(dir / "segments" / name), read_file(dir / "reference" / name)) << name;
    }
    // A quiet run is done here, since the engine's status texts, collected by the reporter in any
    // case, would not match an empty stream.
    if (c.quiet) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        return;
    }
    // Both lists are compared whole, so a status that is missing, repeated, out of order or added
    // by the program fails the test. A warning about older files would fail it too.
    EXPECT_EQ(lines_of(result.err), reference.reporter.statuses());
    EXPECT_FALSE(has_control_characters(result.err)) << result.err;
    // The summary counts in words: one file gives "1 segment file", three give "3 segment files".
    // The default_size case covers the singular, as 12 records fit into one file of 5000000.
    const std::string file_word = c.expected_files == 1 ? " segment file" : " segment files";
    // regex_match has to cover the whole output, so anything printed before or after the summary
    // line fails. Only the elapsed time is left open, with one or two decimals.
    EXPECT_TRUE(std::regex_match(
        result.out, std::regex("Split into " + std::to_string(c.expected_files) + file_word +
                               " in [0-9]+\\.[0-9]{1,2} s; output folder: segments\n")))
        << result.out;
}

// Twelve records give 5 + 5 + 2 at size 5, three files of 4 at size 4 and two of 6 at size 6. The
// size with 23 digits is not refused but taken as INT64_MAX, so all records land in one file. In
// short_quiet_first the options come in another order, short form first, and must mean the same.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliSuccess,
    ::testing::Values(
        SuccessCase{"records", records_document(12), {"--size", "5"}, 5, 3, false},
        SuccessCase{"media", media_document, {"--size=2"}, 2, 3, false},
        SuccessCase{"default_size", records_document(12), {}, 5000000, 1, false},
        SuccessCase{"quiet", records_document(12), {"--size", "4", "--quiet"}, 4, 3, true},
        SuccessCase{"short_quiet_first", records_document(3), {"-q", "--size", "1"}, 1, 3, true},
        // The window's rules for the number: blanks around it and a plus sign are fine, and a
        // number beyond 64 bits is the largest size there is.
        SuccessCase{
            "size_with_blanks_and_sign", records_document(12), {"--size", " +6 "}, 6, 2, false},
        SuccessCase{"size_beyond_64_bits",
                    records_document(12),
                    {"--size", "99999999999999999999999"},
                    INT64_MAX,
                    1,
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// None of the three folders of the path exists before the run. Four records at size 2 give two
// files, whose names start with the input's name without its extension.
TEST_F(CliTest, CreatesAMissingOutputFolderWithItsParents) {
    write_file(dir / "export.json", records_document(4));
    const ProgramRun result = run({"export.json", "new/deeper/segments", "--size", "2"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(list_dir(dir / "new/deeper/segments"),
              (std::vector<std::string>{"export_segment_1.json", "export_segment_2.json"}));
}

// --- Jobs that fail ----------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    // The whole command line after the program's path, input and output folder included, unlike
    // SuccessCase::options.
    std::vector<std::string> arguments;
    std::string last_line; ///< a regular expression for the last line on standard error
    // When set, the error has to be the sole line on standard error: --quiet silences the status
    // texts but not the error.
    bool quiet;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFailure : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// Exit status 1, the error as the last line on standard error, nothing on standard output, and
// no segment file anywhere.
TEST_P(CliFailure, EndsWithTheErrorLineAndStatusOne) {
    // The same files are laid out for each case, and the case picks among them by its arguments.
    // The checks at the end can therefore be the same for all of them, whichever file or folder a
    // case uses.
    const FailureCase& c = GetParam();
    write_file(dir / "export.json", records_document(3));
    // The comma before the bracket makes this invalid. Counting from 1, the "]" is character 17,
    // and with bytes counted from 0 it is byte 16, which is the position the expected messages
    // give.
    write_file(dir / "broken.json", R"({"value": [1, 2,]})");
    // Stands where a case wants a folder, as the output folder itself or as its parent. The check
    // further down makes sure that the program neither replaced nor changed it.
    write_file(dir / "a_file", "not a folder");
    // Exists and is empty before the run, so whatever is in it afterwards was left by the program.
    // The folder_as_input case passes it as the input.
    fs::create_directory(dir / "out");

    const ProgramRun result = run(c.arguments);

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // Without --quiet, status texts may come before the error, so just the last line is matched
    // here.
    EXPECT_TRUE(std::regex_match(last_line(result.err), std::regex(c.last_line))) << result.err;
    if (c.quiet) {
        EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    }
    EXPECT_FALSE(has_control_characters(result.err)) << result.err;
    EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "a_file"), "not a folder");
    // A job that cannot start or writes nothing leaves no folder.
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// The expected lines are regular expressions, which is why the parentheses and some brackets of
// the messages are escaped. Where the system supplies the reason, as for a file that cannot be
// opened, ".+" accepts any wording as long as there is some.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliFailure,
    ::testing::Values(
        FailureCase{"invalid_json",
                    {"broken.json", "out"},
                    R"(Error: invalid JSON at line 1, column 17 \(byte 16\): expected a value)",
                    false},
        FailureCase{"invalid_json_quiet",
                    {"broken.json", "out", "--quiet"},
                    R"(Error: invalid JSON at line 1, column 17 \(byte 16\): expected a value)",
                    true},
        // The folders a run made for a job that wrote nothing go again.
        FailureCase{"invalid_json_into_a_new_folder",
                    {"broken.json", "made/deeper"},
                    R"(Error: invalid JSON at line 1, column 17 \(byte 16\): expected a value)",
                    false},
        FailureCase{"missing_input",
                    {"missing.json", "made"},
                    "Error: cannot open 'missing.json': .+",
                    false},
        FailureCase{"folder_as_input", {"out", "made"}, "Error: cannot read 'out': .+", false},
        FailureCase{"file_where_the_folder_should_be",
                    {"export.json", "a_file"},
                    "Error: 'a_file' exists and is not a folder",
                    false},
        FailureCase{"file_where_a_parent_folder_should_be",
                    {"export.json", "a_file/made"},
                    "Error: cannot create the output folder 'a_file/made': .+",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

/// Every entry under `root`, folders with a final "/", as paths relative to it, sorted; the
/// program's captured streams left out.
std::vector<std::string> tree_of(const fs::path& root) {
    // Gives a picture of the whole tree that can be compared before and after a run. The final "/"
    // tells an empty folder from a file of the same name.
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // The captured streams are stored in the scratch folder itself and appear with the first
        // run. Without this, a tree taken before a run would differ from one taken after it even
        // if the program changed nothing.
        if (entry.path() == root / "stdout.txt" || entry.path() == root / "stderr.txt") {
            continue;
        }
        entries.push_back(fs::relative(entry.path(), root).generic_string() +
                          (entry.is_directory() ? "/" : ""));
    }
    // A directory iterator gives entries in no defined order, so two pictures of the same tree
    // could differ without the sort.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// One output folder path for a job that is bound to fail, with the folders that exist before it.
// The expected result needs no field: the tree must end as it began.
struct FolderCase {
    const char* name;
    std::vector<std::string> folders; ///< made before the run
    std::string output_dir;           ///< "@" stands for the scratch folder's absolute path
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFolders : public CliTest, public ::testing::WithParamInterface<FolderCase> {};

// A failed job removes the folders it made, as the system resolved its path ("." and ".."
// included), and never one that was there before, empty as it may be.
TEST_P(CliFolders, AFailedJobRemovesOnlyTheFoldersItMade) {
    const FolderCase& c = GetParam();
    write_file(dir / "bad.json", "{\n");
    // create_directories makes missing parents as well, so "fold/kept" stands for two folders that
    // were there before and have to survive.
    for (const std::string& folder : c.folders) {
        fs::create_directories(dir / folder);
    }
    // Taken after the input and the case's folders are in place and before the program starts, so
    // that the run is the one thing that can make a difference.
    const std::vector<std::string> before = tree_of(dir.path());
    std::string output_dir = c.output_dir;
    // The scratch folder's path is not known when the cases are written down, so "@" is replaced
    // here: "@/x/y/../../fold/kept" becomes an absolute path that goes down two new folders and
    // back up.
    if (output_dir.starts_with("@")) {
        output_dir.replace(0, 1, fs::absolute(dir.path()).string());
    }

    const ProgramRun result = run({"bad.json", output_dir});

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(last_line(result.err),
              "Error: invalid JSON at line 2, column 1 (byte 2): unexpected end of input");
    // One comparison catches both mistakes: a folder the run made and left behind, and a folder
    // that was there before and got removed because it was empty.
    EXPECT_EQ(tree_of(dir.path()), before);
}

// For "new/../kept" the system can resolve ".." only if "new" exists, so the run has to make
// "new", and must remove it again while "kept" stays although it is empty. "a/b/." and "a//b/" end
// in parts that name no further folder; cleaning up must not trip over them.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliFolders,
    ::testing::Values(FolderCase{"new_parent_then_up_into_a_folder_kept", {"kept"}, "new/../kept"},
                      FolderCase{"absolute_up_twice", {"fold/kept"}, "@/x/y/../../fold/kept"},
                      FolderCase{"up_out_of_a_kept_folder", {"kept"}, "kept/../new/deeper"},
                      FolderCase{"dot_between", {}, "a/./b"}, FolderCase{"final_dot", {}, "a/b/."},
                      FolderCase{"doubled_and_final_separators", {}, "a//b/"},
                      FolderCase{"below_a_kept_folder", {"kept"}, "kept/new/../newer"}),
    [](const auto& info) { return std::string(info.param.name); });

// The output folder given through "." and "..": made where the system puts it, and the job's
// files in it.
TEST_F(CliTest, MakesTheOutputFolderWhereTheSystemResolvesIt) {
    // "kept/../a/./b" leads up out of "kept" again, so the result is "a/b" beside "kept" and not
    // inside it. The whole tree is compared, which also shows that "kept" is still empty and no
    // other folder was made.
    write_file(dir / "export.json", records_document(4));
    fs::create_directory(dir / "kept");
    const ProgramRun result = run({"export.json", "kept/../a/./b", "--size", "2", "-q"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(tree_of(dir.path()),
              (std::vector<std::string>{"a/", "a/b/", "a/b/export_segment_1.json",
                                        "a/b/export_segment_2.json", "export.json", "kept/"}));
}

// --- Wrong command lines -----------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // Compared as plain text, not as a regular expression, so nothing in it needs escaping for
    // that.
    std::string message; ///< the first line on standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Exit status 2, what is wrong and where to look on standard error, and nothing done.
TEST_P(CliUsage, RefusesWithStatusTwoAndDoesNothing) {
    const UsageCase& c = GetParam();
    // A valid input lies ready, so most cases would work but for their command line. A few name an
    // input that does not exist, such as events.jsonl.GZ, and still expect status 2: the arguments
    // have to be judged before the input is opened.
    write_file(dir / "export.json", records_document(3));

    const ProgramRun result = run(c.arguments);

    // Status 2 is kept apart from the 1 of a job that failed, so a caller can tell a wrong command
    // from wrong data.
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    // Exactly two lines are accepted. For arguments holding a line break this also shows that the
    // message prints it escaped, as a raw one would split the first line in two.
    EXPECT_EQ(lines_of(result.err),
              (std::vector<std::string>{c.message, "Run with --help for more information."}));
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// Positions in --path messages count characters from 1, not bytes: in "/a~2" the tilde is
// character 3, and it is character 3 after "/é" too, though "é" takes two bytes. 20000000TB is 2 *
// 10^19 bytes, above the 1.8 * 10^19 or so that 64 unsigned bits hold, and is refused, whereas a
// --size beyond 64 bits is taken as the largest size.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliUsage,
    ::testing::Values(UsageCase{"no_arguments", {}, "INPUT is required"},
                      UsageCase{"no_output_folder", {"export.json"}, "OUTPUT_DIR is required"},
                      UsageCase{"third_path",
                                {"export.json", "made", "more"},
                                "The following argument was not expected: more"},
                      UsageCase{"unknown_option",
                                {"export.json", "made", "--fast"},
                                "The following argument was not expected: --fast"},
                      UsageCase{"size_without_value",
                                {"export.json", "made", "--size"},
                                "--size: 1 required N missing"},
                      UsageCase{"size_zero",
                                {"export.json", "made", "--size", "0"},
                                "--size: expected a whole number of at least 1, got '0'"},
                      UsageCase{"size_negative",
                                {"export.json", "made", "--size=-3"},
                                "--size: expected a whole number of at least 1, got '-3'"},
                      UsageCase{"size_hugely_negative",
                                {"export.json", "made", "--size=-99999999999999999999999"},
                                "--size: expected a whole number of at least 1, "
                                "got '-99999999999999999999999'"},
                      UsageCase{"size_decimal",
                                {"export.json", "made", "--size", "2.5"},
                                "--size: expected a whole number of at least 1, got '2.5'"},
                      UsageCase{"size_exponent",
                                {"export.json", "made", "--size", "1e3"},
                                "--size: expected a whole number of at least 1, got '1e3'"},
                      UsageCase{"size_grouped",
                                {"export.json", "made", "--size", "1,000"},
                                "--size: expected a whole number of at least 1, got '1,000'"},
                      UsageCase{"size_other_digits",
                                {"export.json", "made", "--size", "٣"},
                                "--size: expected a whole number of at least 1, got '٣'"},
                      UsageCase{"max_bytes_zero",
                                {"export.json", "made", "--max-bytes", "0"},
                                "--max-bytes: expected a size of at least 1 byte, such as "
                                "100000000, 100MB or 95MiB, got '0'"},
                      UsageCase{"max_bytes_unknown_unit",
                                {"export.json", "made", "--max-bytes=12XB"},
                                "--max-bytes: expected a size of at least 1 byte, such as "
                                "100000000, 100MB or 95MiB, got '12XB'"},
                      UsageCase{"max_bytes_decimal",
                                {"export.json", "made", "--max-bytes", "1.5MB"},
                                "--max-bytes: expected a size of at least 1 byte, such as "
                                "100000000, 100MB or 95MiB, got '1.5MB'"},
                      UsageCase{"max_bytes_beyond_64_bits",
                                {"export.json", "made", "--max-bytes", "20000000TB"},
                                "--max-bytes: expected a size of at least 1 byte, such as "
                                "100000000, 100MB or 95MiB, got '20000000TB'"},
                      UsageCase{"jobs_zero",
                                {"export.json", "made", "--jobs", "0"},
                                "--jobs: expected a whole number of threads from 1 to 64, "
                                "got '0'"},
                      UsageCase{"jobs_beyond_64",
                                {"export.json", "made", "--jobs=65"},
                                "--jobs: expected a whole number of threads from 1 to 64, "
                                "got '65'"},
                      UsageCase{"jobs_signed",
                                {"export.json", "made", "--jobs", "+4"},
                                "--jobs: expected a whole number of threads from 1 to 64, "
                                "got '+4'"},
                      UsageCase{"jobs_not_a_number",
                                {"export.json", "made", "--jobs", "all"},
                                "--jobs: expected a whole number of threads from 1 to 64, "
                                "got 'all'"},
                      UsageCase{"jobs_twice",
                                {"export.json", "made", "--jobs", "2", "--jobs", "4"},
                                "--jobs: given more than once; give one number of threads"},
                      UsageCase{"compress_unknown_kind",
                                {"export.json", "made", "--compress", "xz"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'xz'"},
                      UsageCase{"compress_gzip_level_beyond_9",
                                {"export.json", "made", "--compress=gzip:10"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'gzip:10'"},
                      UsageCase{"compress_zstd_level_0",
                                {"export.json", "made", "--compress", "zstd:0"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'zstd:0'"},
                      UsageCase{"compress_level_with_a_leading_zero",
                                {"export.json", "made", "--compress", "zstd:03"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'zstd:03'"},
                      UsageCase{"compress_no_level_after_the_colon",
                                {"export.json", "made", "--compress", "gzip:"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'gzip:'"},
                      UsageCase{"compress_upper_case",
                                {"export.json", "made", "--compress", "GZIP"},
                                "--compress: expected gzip or zstd, or gzip:1 to gzip:9, or "
                                "zstd:1 to zstd:19, got 'GZIP'"},
                      UsageCase{"compress_twice",
                                {"export.json", "made", "--compress=gzip", "--compress=zstd"},
                                "--compress: given more than once; give one compression"},
                      UsageCase{"compress_with_max_bytes",
                                {"export.json", "made", "--compress", "gzip:9", "--max-bytes=1MB"},
                                "--max-bytes: not with --compress: the limit counts a file's bytes "
                                "as written, and a compressed file's size is known only once it "
                                "is written"},
                      UsageCase{"path_not_a_pointer",
                                {"export.json", "made", "--path", "value"},
                                "--path: expected a JSON Pointer, '' or beginning with '/' "
                                "(~0 for '~', ~1 for '/'), got 'value'"},
                      UsageCase{"path_bad_escape",
                                {"export.json", "made", "--path", "/a~2"},
                                "--path: '~2' at character 3 of '/a~2' is not an escape: ~ is "
                                "written ~0 and / is written ~1"},
                      UsageCase{"path_bad_escape_after_a_good_one",
                                {"export.json", "made", "--path", "/a~1b/c~d"},
                                "--path: '~d' at character 8 of '/a~1b/c~d' is not an escape: ~ "
                                "is written ~0 and / is written ~1"},
                      UsageCase{"path_ends_in_a_tilde",
                                {"export.json", "made", "--path", "/\xC3\xA9~"},
                                "--path: '~' at character 3 of '/\xC3\xA9~' is not an escape: ~ "
                                "is written ~0 and / is written ~1"},
                      UsageCase{"path_not_a_pointer_with_a_line_break",
                                {"export.json", "made", "--path", "a\nb"},
                                "--path: expected a JSON Pointer, '' or beginning with '/' "
                                "(~0 for '~', ~1 for '/'), got 'a\\nb'"},
                      UsageCase{"path_twice",
                                {"export.json", "made", "--path", "/a", "--path", "/b"},
                                "--path: given more than once; give one array to cut"},
                      UsageCase{"size_twice",
                                {"export.json", "made", "--size", "1", "--size=2"},
                                "--size: given more than once; give one number of entries"},
                      UsageCase{"max_bytes_three_times",
                                {"export.json", "made", "--max-bytes", "1", "--max-bytes", "2",
                                 "--max-bytes", "3"},
                                "--max-bytes: given more than once; give one size"},
                      UsageCase{"format_twice",
                                {"export.json", "made", "--format", "json", "--format", "json"},
                                "--format: given more than once; give one format"},
                      UsageCase{"input_format_twice",
                                {"export.json", "made", "--input-format", "json", "--input-format",
                                 "jsonl"},
                                "--input-format: given more than once; give one format"},
                      UsageCase{"input_format_unknown",
                                {"export.json", "made", "--input-format", "xml"},
                                "--input-format: xml not in {json,jsonl}"},
                      UsageCase{"path_with_json_lines_input",
                                {"export.json", "made", "--input-format", "jsonl", "--path", ""},
                                "--path: not with JSON Lines input, whose lines are the entries "
                                "to cut (a file named .jsonl or .ndjson is read as JSON Lines "
                                "unless --input-format json)"},
                      UsageCase{"path_with_a_json_lines_name",
                                {"export.NDJSON", "made", "--path", "/items"},
                                "--path: not with JSON Lines input, whose lines are the entries "
                                "to cut (a file named .jsonl or .ndjson is read as JSON Lines "
                                "unless --input-format json)"},
                      UsageCase{"path_with_a_compressed_json_lines_name",
                                {"events.jsonl.GZ", "made", "--path", "/items"},
                                "--path: not with JSON Lines input, whose lines are the entries "
                                "to cut (a file named .jsonl or .ndjson is read as JSON Lines "
                                "unless --input-format json)"},
                      UsageCase{"name_empty",
                                {"export.json", "made", "--name", ""},
                                "Error: --name '': a base name cannot be empty"},
                      UsageCase{"name_dot",
                                {"export.json", "made", "--name", "."},
                                "Error: --name '.': a base name cannot be '.' or '..'"},
                      UsageCase{"name_dot_dot",
                                {"-", "made", "--name=.."},
                                "Error: --name '..': a base name cannot be '.' or '..'"},
                      UsageCase{"name_with_a_folder",
                                {"export.json", "made", "--name", "../up\n"},
                                "Error: --name '../up\\n': a base name is a file name without "
                                "a folder, so it cannot hold '/'"},
                      UsageCase{"name_with_a_control_character",
                                {"export.json", "made", "--name", "a\tb/"},
                                "Error: --name 'a\\tb/': a base name is a file name without "
                                "a folder, so it cannot hold '/'"},
                      UsageCase{"name_twice",
                                {"export.json", "made", "--name", "a", "--name", "b"},
                                "--name: given more than once; give one base name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help and version are results the user asked for, so they go to standard output with status 0 and
// leave standard error empty, unlike a refused command line.
TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("Usage: tranchette-split [OPTIONS] INPUT OUTPUT_DIR"),
              std::string::npos)
        << help.out;
    // Ties the default shown in the help to the 5000000 that the default_size case above expects
    // in practice; changing the default means changing both.
    EXPECT_NE(help.out.find("--size N=5000000"), std::string::npos) << help.out;
    // Only fragments are looked for, so the layout and the wording around them can change without
    // breaking the test. Each failure names the fragment it missed.
    for (const char* option : {"--path POINTER", "--max-bytes SIZE", "--dry-run", "--format FORMAT",
                               "--input-format FORMAT", "--name BASE", "--replace"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
    for (const char* example :
         {"Example: --path /data/items", "Example: --max-bytes 100MB",
          "Example: --dry-run --max-bytes 95MiB", "Example: --format jsonl",
          "Example: --input-format jsonl", "Example: --replace", "mode detection",
          "Not with JSON Lines input", "whatever input made them", "does not stop the job"}) {
        EXPECT_NE(help.out.find(example), std::string::npos) << example << "\n" << help.out;
    }
    EXPECT_EQ(help.err, "");

    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // Accepts any digits and dots, so a new version number needs no change here, while an extra
    // line would fail.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("tranchette-split [0-9.]+\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
}

// --- General splits ----------------------------------------------------------------------------

// --path and --max-bytes do what the engine does with the same options, and every file keeps
// to the limit; units read as powers of 1000 or 1024.
TEST_F(CliTest, CutsTheArrayAPathNamesByExactSize) {
    // The array to cut sits two levels down, with a member before it that holds an escaped slash
    // and a "total" after it, so the text around the array has to be handled as well as its
    // entries.
    std::string document = R"({"meta": {"source": "a\/b"}, "data": {"items": [)";
    for (int i = 0; i < 40; ++i) {
        document += (i == 0 ? "" : ", ") + std::string(R"({"id": )") + std::to_string(i) +
                    R"(, "name": "entry )" + std::to_string(i) + R"("})";
    }
    document += R"(], "total": 40}})";
    write_file(dir / "export.json", document);
    // "1kB" and "1KiB" differ by 24 bytes, enough to tell a program that mixes up powers of 1000
    // and 1024, because the files are compared with an engine run given the exact number. "700"
    // has no unit and counts bytes.
    for (const auto& [size_text, bytes] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"1kB", 1000}, {"1KiB", 1024}, {"700", 700}}) {
        SCOPED_TRACE(size_text);
        // Both folders go before each round. A lower number of files than in the round before
        // would leave older ones behind, which would spoil the name lists and add a note to
        // standard error.
        fs::remove_all(dir / "segments");
        fs::remove_all(dir / "reference");
        const ProgramRun result =
            run({"export.json", "segments", "--path", "/data/items", "--max-bytes", size_text});
        EXPECT_EQ(result.exit_status, 0) << result.err;

        fs::create_directory(dir / "reference");
        SplitOptions options;
        options.path = "/data/items";
        options.max_bytes = bytes;
        // No --size was given to the program, so the engine gets the program's default of 5000000
        // here. With 40 entries it is out of reach, and the byte limit alone decides where files
        // end.
        const JobRun reference =
            run_split(dir / "export.json", dir / "reference", 5000000, options);
        ASSERT_FALSE(reference.outcome.exception_Occured) << reference.reporter.last_status();
        // Guards the test itself: if everything fitted into one file, the limit would not have
        // been put to use.
        EXPECT_GT(reference.outcome.total_segments, 1);
        EXPECT_EQ(lines_of(result.err), reference.reporter.statuses());
        const std::vector<std::string> files = list_dir(dir / "segments");
        EXPECT_EQ(files, list_dir(dir / "reference"));
        for (const std::string& name : files) {
            const std::string text = read_file(dir / "segments" / name);
            EXPECT_EQ(text, read_file(dir / "reference" / name)) << name;
            // Checks the limit directly, in bytes of the file as read back, so the test does not
            // rest on the engine and the program agreeing with each other.
            EXPECT_LE(text.size(), bytes) << name;
        }
    }
}

// JSON Lines: one compact entry a line, "\/" written "/", files named .jsonl.
TEST_F(CliTest, WritesJsonLines) {
    // The top-level array is named by the empty path. The line break and the blanks between its
    // entries belong to no entry, so they do not reach the output, where each line ends in a plain
    // "\n".
    write_file(dir / "export.json", "[1, {\"a\": \"x\\/y\", \"b\": [true, null]},\r\n 3]");
    const ProgramRun result =
        run({"export.json", "segments", "--path", "", "--size", "2", "--format", "jsonl"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(list_dir(dir / "segments"),
              (std::vector<std::string>{"export_segment_1.jsonl", "export_segment_2.jsonl"}));
    EXPECT_EQ(read_file(dir / "segments" / "export_segment_1.jsonl"),
              "1\n{\"a\":\"x/y\",\"b\":[true,null]}\n");
    EXPECT_EQ(read_file(dir / "segments" / "export_segment_2.jsonl"), "3\n");
}

// JSON Lines input, chosen by the name (.jsonl, .ndjson, in any case) or by --input-format, with
// CR LF line ends: lines out by default, top-level arrays with --format json, the engine's files
// byte for byte; and --input-format json reads a file of such a name as one document.
TEST_F(CliTest, ReadsJsonLinesByNameOrOption) {
    // Three values, one of each common shape, so size 2 gives files of 2 and 1 lines. The carriage
    // returns must be taken as part of the line end and not of the value.
    const std::string lines = "{\"a\": \"x\\/y\"}\r\n[1, 2]\r\n3\r\n";
    // One way of telling the program that its input is JSON Lines, and what it should write.
    struct Run {
        std::string name;
        std::vector<std::string> options;
        // The output format passed to the engine for the reference run, which the program has to
        // arrive at by itself from the file's name and the options.
        SplitOptions::Format format;
        // The exact names expected, in the order list_dir gives them. They pin down the extension,
        // which a comparison with the reference folder alone would not.
        std::vector<std::string> files;
    };
    // The --format json run has to stay last, because a check after the loop reads the files it
    // leaves in "segments". A case added to the list belongs before it.
    const std::vector<Run> runs = {
        {"export.jsonl",
         {},
         SplitOptions::Format::json_lines,
         {"export_segment_1.jsonl", "export_segment_2.jsonl"}},
        {"export.NDJSON",
         {},
         SplitOptions::Format::json_lines,
         {"export_segment_1.jsonl", "export_segment_2.jsonl"}},
        {"export.txt",
         {"--input-format", "jsonl"},
         SplitOptions::Format::json_lines,
         {"export_segment_1.jsonl", "export_segment_2.jsonl"}},
        {"export.jsonl",
         {"--format", "json"},
         SplitOptions::Format::json,
         {"export_segment_1.json", "export_segment_2.json"}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
        // The runs use the same output names, so files of one would pass for files of the next.
        fs::remove_all(dir / "segments");
        fs::remove_all(dir / "reference");
        write_file(dir / r.name, lines);
        std::vector<std::string> arguments = {r.name, "segments", "--size", "2"};
        arguments.insert(arguments.end(), r.options.begin(), r.options.end());
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        fs::create_directory(dir / "reference");
        SplitOptions options;
        // Set outright for each run: the reference does not depend on the file's name, while the
        // program has to work it out.
        options.input_format = SplitOptions::Format::json_lines;
        options.format = r.format;
        const JobRun reference = run_split(dir / r.name, dir / "reference", 2, options);
        ASSERT_FALSE(reference.outcome.exception_Occured) << reference.reporter.last_status();
        EXPECT_EQ(lines_of(result.err), reference.reporter.statuses());
        EXPECT_EQ(list_dir(dir / "segments"), r.files);
        for (const std::string& name : r.files) {
            EXPECT_EQ(read_file(dir / "segments" / name), read_file(dir / "reference" / name))
                << name;
        }
        fs::remove(dir / r.name);
    }
    // Reads what the last round of the loop left: the third value alone in a top-level array,
    // indented by four blanks.
    EXPECT_EQ(read_file(dir / "segments" / "export_segment_2.json"), "[\n    3\n]\n");

    // Read as JSON Lines, this would be one line and so a single entry. Read as one document, it
    // is an array of three, and size 2 gives two files, so the file names alone show which reading
    // was used.
    write_file(dir / "array.jsonl", "[1, 2, 3]");
    const ProgramRun as_json =
        run({"array.jsonl", "parts", "--input-format", "json", "--path", "", "--size", "2", "-q"});
    EXPECT_EQ(as_json.exit_status, 0) << as_json.err;
    EXPECT_EQ(list_dir(dir / "parts"),
              (std::vector<std::string>{"array_segment_1.json", "array_segment_2.json"}));

    // A bad line: status 1, its line named, nothing written.
    write_file(dir / "bad.jsonl", "1\n2\n\n3\n");
    const ProgramRun bad = run({"bad.jsonl", "bad"});
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_EQ(last_line(bad.err), "Error: invalid JSON Lines at line 3, column 1 (byte 4): a "
                                  "blank line; every line holds one value, and one line feed at "
                                  "most ends the file");
    EXPECT_FALSE(fs::exists(dir / "bad"));
}

// A dry run prints each planned file and the totals, and makes neither the folder nor a file.
TEST_F(CliTest, DryRunPrintsThePlanAndWritesNothing) {
    // The planned sizes can be worked out by hand. A file of two entries is "[\n" with 2 bytes, "
    // 1,\n" with 7, "    2\n" with 6 and "]\n" with 2, 17 in all; with one entry it is 2 + 6 + 2 =
    // 10. The total is 17 + 17 + 10 = 44.
    write_file(dir / "export.json", "[1, 2, 3, 4, 5]");
    const ProgramRun result =
        run({"export.json", "segments", "--path", "", "--size", "2", "--dry-run"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "export_segment_1.json: 2 entries, 17 bytes\n"
                          "export_segment_2.json: 2 entries, 17 bytes\n"
                          "export_segment_3.json: 1 entry, 10 bytes\n"
                          "Dry run: 3 segment files, 5 entries, 44 bytes; nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "segments"));
}

// With --compress the plan names the compressed files and gives the sizes before compression,
// which the files then decompress to.
TEST_F(CliTest, CompressedFilesAndTheirDryRun) {
    // The same five entries as in the plain dry run, so the sizes before compression are again 17,
    // 17 and 10. What changes is the ".gz" in the names and the words saying that the sizes are
    // not those of the finished files.
    write_file(dir / "export.json", "[1, 2, 3, 4, 5]");
    const ProgramRun plan = run({"export.json", "segments", "--path", "", "--size", "2",
                                 "--compress", "gzip", "--dry-run"});
    EXPECT_EQ(plan.exit_status, 0) << plan.err;
    EXPECT_EQ(plan.out, "export_segment_1.json.gz: 2 entries, 17 bytes before compression\n"
                        "export_segment_2.json.gz: 2 entries, 17 bytes before compression\n"
                        "export_segment_3.json.gz: 1 entry, 10 bytes before compression\n"
                        "Dry run: 3 segment files, 5 entries, 44 bytes before compression; their "
                        "compressed sizes are known only once written; nothing written\n");
    EXPECT_FALSE(fs::exists(dir / "segments"));
    // The real job uses the form with a level, gzip:1. The level has no effect on the names, which
    // are the ones the plan gave.
    const ProgramRun job =
        run({"export.json", "segments", "--path", "", "--size", "2", "--compress", "gzip:1"});
    EXPECT_EQ(job.exit_status, 0) << job.err;
    EXPECT_EQ(list_dir(dir / "segments"),
              (std::vector<std::string>{"export_segment_1.json.gz", "export_segment_2.json.gz",
                                        "export_segment_3.json.gz"}));
}

// An empty array: the job's "Nothing to split" line, no summary, status 0, and no folder left.
TEST_F(CliTest, AnEmptyArraySaysNothingToSplitAndLeavesNoFolder) {
    // Nothing to split is not an error, hence status 0. It still counts as a job that wrote
    // nothing, so both levels of the new output folder have to be gone, and the summary is left
    // out.
    write_file(dir / "empty.json", "[]");
    const ProgramRun result = run({"empty.json", "made/deeper", "--path", ""});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(last_line(result.err), "Nothing to split: the array '' is empty");
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// Standard output and error into a pipe nobody reads any more (`2>&1 | head`): the job goes on
// to the end, every file complete, no temporary left, and the status is the job's.
TEST_F(CliTest, AClosedPipeDoesNotStopTheJob) {
    // At size 1 the job makes 400 files with output along the way; at size 1000 it makes one, so
    // most of its output comes around the end. The two runs meet the closed pipe at different
    // points of the job.
    write_file(dir / "export.json", records_document(400));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--size", "1"}, std::vector<std::string>{"--size", "1000"}}) {
        SCOPED_TRACE(options[1]);
        fs::remove_all(dir / "segments");
        fs::remove_all(dir / "reference");
        std::vector<std::string> arguments = {program, "export.json", "segments"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the
        // process, or fails with EPIPE. Status 0 with all files in place shows that neither is
        // allowed to decide the outcome. There is no captured text to compare, so the test relies
        // on the status and the files.
        const ProgramRun result =
            RunningProgram(arguments, dir.path(), RunningProgram::Streams::closed_pipe).wait();
        EXPECT_EQ(result.exit_status, 0);
        fs::create_directory(dir / "reference");
        // The size is read back from the option itself, so the reference cannot drift from what
        // the program was told.
        const JobRun reference =
            run_split(dir / "export.json", dir / "reference", std::stoll(options[1]));
        ASSERT_FALSE(reference.outcome.exception_Occured) << reference.reporter.last_status();
        const std::vector<std::string> files = list_dir(dir / "segments");
        EXPECT_EQ(files, list_dir(dir / "reference"));
        for (const std::string& name : files) {
            EXPECT_EQ(read_file(dir / "segments" / name), read_file(dir / "reference" / name))
                << name;
        }
    }
}

// A path that names no array, and an entry larger than the limit: status 1, one error line,
// and no folder or file.
TEST_F(CliTest, GeneralSplitFailuresWriteNothing) {
    // The positions in the messages follow from this line: the object after "items" opens at
    // column 20, byte 19, and the string in "big" opens at column 39, byte 38. With its quotes,
    // "0123456789" takes 12 bytes.
    write_file(dir / "export.json", R"({"data": {"items": {"a": 1}}, "big": ["0123456789"]})");
    const ProgramRun not_array = run({"export.json", "segments", "--path", "/data/items"});
    EXPECT_EQ(not_array.exit_status, 1);
    EXPECT_EQ(last_line(not_array.err), "Error: the path '/data/items' names an object, not an "
                                        "array, at line 1, column 20 (byte 19)");
    const ProgramRun too_large =
        run({"export.json", "segments", "--path", "/big", "--max-bytes", "30"});
    EXPECT_EQ(too_large.exit_status, 1);
    // The entry alone would fit into 30 bytes; it is the file around it, with the rest of the
    // document in it, that does not. That second size is left open as "[0-9]+".
    EXPECT_TRUE(std::regex_match(last_line(too_large.err),
                                 std::regex("Error: the entry at index 0 takes 12 bytes as "
                                            "written, [0-9]+ in a file of its own: more than the "
                                            "limit of 30 bytes per file \\(at line 1, column 39 "
                                            "\\(byte 38\\)\\)")))
        << too_large.err;
    // Asked once for both runs: neither a path that names no array nor an entry that cannot fit
    // may leave even the folder.
    EXPECT_FALSE(fs::exists(dir / "segments"));
}

// --- Older segment files in the output folder ---------------------------------------------------

/// `count` records {"Id": n}, the shape of the export the two runs below are made on.
std::string small_records_document(int count) {
    std::string text = R"({"@odata.context": "ctx", "value": [)";
    for (int i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ", ") + std::string(R"({"Id": )") + std::to_string(i) + "}";
    }
    return text + "]}";
}

// Names for the numbers first to last, both included. They are sorted as text, where "_10" comes
// before "_2", because the lists returned by list_dir are compared with them element by element.
std::vector<std::string> record_names(const std::string& base, int first, int last) {
    std::vector<std::string> names;
    for (int k = first; k <= last; ++k) {
        names.push_back(base + "_segment_" + std::to_string(k) + ".json");
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A job at --size 2000 (232 files), then one at --size 100000 (5 files) into the same folder:
// the second ends with a note naming the 227 files it did not write; --replace --dry-run lists
// them, and --replace removes exactly them, leaving the 5 new files.
TEST_F(CliTest, ASecondJobNamesTheOlderFilesAndReplaceRemovesThem) {
    // 463000 records at size 2000 make 231 full files and one of 1000, so 232. At size 100000 they
    // make four full files and one of 63000, so 5. The second job rewrites files 1 to 5 and leaves
    // 232 - 5 = 227 older ones, numbered 6 to 232.
    write_file(dir / "record300.json", small_records_document(463000));
    const ProgramRun first = run({"record300.json", "segments", "--size", "2000", "-q"});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(list_dir(dir / "segments"), record_names("record300", 1, 232));

    // Kept in a variable because two runs must end with the same text: the job itself and its dry
    // run without --replace. The range is named by number, 6 to 232, not in the order of the names
    // as text.
    const std::string note =
        "Note: 'segments' still holds 227 older segment files named like this job's that it did "
        "not write, whatever input made them: record300_segment_6.json to "
        "record300_segment_232.json; run again with "
        "--replace to remove them";
    const ProgramRun second = run({"record300.json", "segments", "--size", "100000"});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(last_line(second.err), note);
    EXPECT_TRUE(std::regex_match(
        second.out,
        std::regex("Split into 5 segment files in [0-9.]+ s; output folder: segments\n")))
        << second.out;
    // The note only reports: without --replace the older files stay where they are.
    EXPECT_EQ(list_dir(dir / "segments"), record_names("record300", 1, 232));
    // Without the summary there is no note either.
    const ProgramRun quiet = run({"record300.json", "segments", "--size", "100000", "-q"});
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");

    // With both options the program has to list what it would write and what it would remove, and
    // do neither.
    const ProgramRun listed =
        run({"record300.json", "segments", "--size", "100000", "--replace", "--dry-run"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    // Built as one regular expression per line, in the order the program prints: five planned
    // files, their total, 227 older files, and the closing count. Just the byte sizes are left
    // open.
    std::vector<std::string> expected;
    for (int k = 1; k <= 5; ++k) {
        expected.push_back("record300_segment_" + std::to_string(k) +
                           ".json: 100000 entries, [0-9]+ bytes");
    }
    expected.push_back("Dry run: 5 segment files, 463000 entries, [0-9]+ bytes; nothing written");
    for (int k = 6; k <= 232; ++k) {
        expected.push_back("record300_segment_" + std::to_string(k) +
                           ".json: older segment file, would be removed");
    }
    expected.push_back("Dry run: 227 older segment files would be removed; nothing removed");
    // The loop above gives each of the five files 100000 entries, but the last holds the remaining
    // 63000. Index 4 is file 5, since the planned files were added first.
    expected[4] = "record300_segment_5.json: 63000 entries, [0-9]+ bytes";
    const std::vector<std::string> lines = lines_of(listed.out);
    // The loop below uses one index for both lists, so a difference in length has to end the test
    // here.
    ASSERT_EQ(lines.size(), expected.size()) << listed.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
    }
    EXPECT_EQ(list_dir(dir / "segments"), record_names("record300", 1, 232));
    // A dry run without --replace ends with the note, as the job would.
    const ProgramRun planned = run({"record300.json", "segments", "--size", "100000", "--dry-run"});
    EXPECT_EQ(planned.exit_status, 0) << planned.err;
    EXPECT_EQ(last_line(planned.err), note);

    const ProgramRun replaced =
        run({"record300.json", "segments", "--size", "100000", "--replace"});
    EXPECT_EQ(replaced.exit_status, 0) << replaced.err;
    // Matches exactly two lines, so the removal is reported after the summary and on standard
    // output, not among the status texts.
    EXPECT_TRUE(std::regex_match(
        replaced.out,
        std::regex("Split into 5 segment files in [0-9.]+ s; output folder: segments\n"
                   "Removed 227 older segment files\n")))
        << replaced.out;
    // The last line on standard error is again a progress status, which shows that no note follows
    // once the older files have been removed.
    EXPECT_EQ(last_line(replaced.err), "Total Items: 463000 Processed: 100.0%");
    EXPECT_EQ(list_dir(dir / "segments"), record_names("record300", 1, 5));
    // The five files left are compared with an engine run as well, so a removal that touched or
    // damaged a new file would be noticed.
    fs::create_directory(dir / "reference");
    ASSERT_FALSE(
        run_split(dir / "record300.json", dir / "reference", 100000).outcome.exception_Occured);
    for (const std::string& name : record_names("record300", 1, 5)) {
        EXPECT_EQ(read_file(dir / "segments" / name), read_file(dir / "reference" / name)) << name;
    }

    // Nothing older is left: no note, and --replace has nothing to say.
    const ProgramRun again = run({"record300.json", "segments", "--size", "100000", "--replace"});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_EQ(lines_of(again.out).size(), 1u) << again.out;
    EXPECT_EQ(last_line(again.err), "Total Items: 463000 Processed: 100.0%");
}

// One older file is named alone, two with "and"; a media job's set is its own; --replace -q
// removes in silence.
TEST_F(CliTest, NotesNameOneOrTwoOlderFilesAndQuietReplaceSaysNothing) {
    // At size 2 this job writes 0_0, 0_1 and 1_0. Of the three files placed beforehand, just 0_2
    // has a name such a job could have given. The plain number 7 belongs to jobs that cut records,
    // and 1_01 has a leading zero that the program does not write.
    write_file(dir / "export.json", media_document);
    fs::create_directory(dir / "segments");
    for (const char* name :
         {"export_segment_0_2.json", "export_segment_7.json", "export_segment_1_01.json"}) {
        write_file(dir / "segments" / name, "older");
    }
    const ProgramRun one = run({"export.json", "segments", "--size", "2"});
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(last_line(one.err),
              "Note: 'segments' still holds 1 older segment file named like this job's that it did "
              "not write, whatever input made them: export_segment_0_2.json; run again with "
              "--replace to remove it");
    // The second element has two entries and so one run at size 2, which is 1_0. A file named 1_1
    // is therefore older, and the count goes up to two, joined by "and".
    write_file(dir / "segments" / "export_segment_1_1.json", "older");
    const ProgramRun two = run({"export.json", "segments", "--size", "2"});
    EXPECT_EQ(two.exit_status, 0) << two.err;
    EXPECT_EQ(
        last_line(two.err),
        "Note: 'segments' still holds 2 older segment files named like this job's that it did "
        "not write, whatever input made them: export_segment_0_2.json and export_segment_1_1.json; "
        "run again with "
        "--replace to remove them");
    // At --size 3 the first element's second run is older too.
    const ProgramRun quiet = run({"export.json", "segments", "--size", "3", "-q", "--replace"});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // At size 3 both elements fit into one run each, so 0_0 and 1_0 are written. That makes 0_1
    // from the earlier runs older as well, and it is removed together with 0_2 and 1_1. The two
    // names outside the media job's set stay.
    EXPECT_EQ(list_dir(dir / "segments"),
              (std::vector<std::string>{"export_segment_0_0.json", "export_segment_1_0.json",
                                        "export_segment_1_01.json", "export_segment_7.json"}));
}

// A job that fails removes nothing, --replace or not, and says nothing of older files.
TEST_F(CliTest, AFailedJobRemovesNothing) {
    write_file(dir / "export.json", records_document(3));
    write_file(dir / "broken.json", R"({"value": [1, 2,]})");
    fs::create_directory(dir / "segments");
    // Each input gets an older file under its own base name, so both failing commands below have
    // something that a --replace would remove if the job went through.
    write_file(dir / "segments" / "export_segment_7.json", "older");
    write_file(dir / "segments" / "broken_segment_7.json", "older");
    // One job fails on its data, the other is refused for its size of 0. They end with different
    // statuses, so the check inside only asks for one that is not 0.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"broken.json", "segments", "--replace"},
          std::vector<std::string>{"export.json", "segments", "--size", "0", "--replace"}}) {
        const ProgramRun result = run(arguments);
        EXPECT_NE(result.exit_status, 0);
        EXPECT_EQ(result.err.find("older"), std::string::npos) << result.err;
    }
    EXPECT_EQ(list_dir(dir / "segments"),
              (std::vector<std::string>{"broken_segment_7.json", "export_segment_7.json"}));
}

// Names holding control characters cannot fake a line or move the cursor: the summary, the
// plan, the note and the errors (the program's own and the job's) show them escaped.
TEST_F(CliTest, ControlCharactersInNamesAreShownEscaped) {
    // A line break in the input's name reaches each output file's name, and the output folder
    // holds a tab. Both are legal in file names here, so the program has to cope with them
    // wherever it prints a name.
    write_file(dir / "two\nlines.json", small_records_document(2));
    const ProgramRun job = run({"two\nlines.json", "seg\tments", "--size", "2"});
    EXPECT_EQ(job.exit_status, 0) << job.err;
    // The four backslashes in the source are two in the regular expression and so one in the
    // output, followed by a "t". A raw tab would not match.
    EXPECT_TRUE(std::regex_match(
        job.out,
        std::regex("Split into 1 segment file in [0-9.]+ s; output folder: seg\\\\tments\n")))
        << job.out;

    write_file(dir / "seg\tments" / "two\nlines_segment_7.json", "older");
    const ProgramRun planned =
        run({"two\nlines.json", "seg\tments", "--size", "2", "--dry-run", "--replace"});
    EXPECT_EQ(planned.exit_status, 0) << planned.err;
    // In these regular expressions "." does not match a line end, so each "Dry run: .*" covers one
    // line and the number and order of the lines are still checked.
    EXPECT_TRUE(std::regex_match(
        planned.out, std::regex("two\\\\nlines_segment_1\\.json: 2 entries, [0-9]+ bytes\n"
                                "Dry run: .*\n"
                                "two\\\\nlines_segment_7\\.json: older segment file, "
                                "would be removed\n"
                                "Dry run: .*\n")))
        << planned.out;
    const ProgramRun noted = run({"two\nlines.json", "seg\tments", "--size", "2"});
    EXPECT_EQ(last_line(noted.err),
              "Note: 'seg\\tments' still holds 1 older segment file named like this job's that it "
              "did not write, whatever input made them: two\\nlines_segment_7.json; run again "
              "with --replace to remove it");

    // Here the names reach the messages of errors: an escape character in an output folder that is
    // really a file, then a carriage return and a delete character in an input that does not
    // exist. Characters without a short form are shown as "\x" with two hex digits.
    write_file(dir / "a_file\x1b", "");
    const ProgramRun not_a_folder = run({"two\nlines.json", "a_file\x1b"});
    EXPECT_EQ(last_line(not_a_folder.err), "Error: 'a_file\\x1b' exists and is not a folder");
    const ProgramRun missing = run({"gone\r\x7f.json", "out"});
    EXPECT_EQ(last_line(missing.err),
              "Error: cannot open 'gone\\r\\x7f.json': No such file or directory");
    // A last look at both streams of all five runs. It covers the lines not compared word for word
    // above, such as the status texts.
    for (const ProgramRun* run : {&job, &planned, &noted, &not_a_folder, &missing}) {
        EXPECT_FALSE(has_control_characters(run->out + run->err)) << run->out << run->err;
    }
}

// --- Streamed and compressed input --------------------------------------------------------------

/// A document and the options it is cut with, read from a plain file first, then in each form.
struct StreamCase {
    const char* name;
    std::string document;
    std::vector<std::string> options; ///< after INPUT and OUTPUT_DIR
    // Chooses the ".jsonl" file name, and for input without a file name it adds --input-format. It
    // has a default so that cases with ordinary documents can leave it out.
    bool json_lines = false;          ///< the document is JSON Lines
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

/// How the document reaches the program.
enum class InputForm { gzip, gzip_members, zstd, standard_input, named, fifo, dev_stdin };

// The forms the test goes through, each with a name for failure messages. A new form needs an
// entry here as well as a branch in run_in_form; the enumeration alone does not get it tested.
const std::vector<std::pair<InputForm, const char*>> input_forms = {
    {InputForm::gzip, "gzip"},
    {InputForm::gzip_members, "gzip_members"},
    {InputForm::zstd, "zstd"},
    {InputForm::standard_input, "standard_input"},
    {InputForm::named, "standard_input_named"},
    {InputForm::fifo, "fifo"},
    {InputForm::dev_stdin, "dev_stdin"},
};

// Holds the one place that knows how to hand a document to the program in each form, so the test
// itself is a plain loop over the forms.
class CliStreamedInput : public CliTest, public ::testing::WithParamInterface<StreamCase> {
protected:
    /// Runs the program on the document in `form` into "segments"; `base` is set to the base
    /// name its files take.
    ProgramRun run_in_form(InputForm form, std::string& base) {
        const StreamCase& c = GetParam();
        const std::string plain = c.json_lines ? "export.jsonl" : "export.json";
        // The empty second argument is a place for the input's name, filled in by each branch
        // below. The case's options come after it, as they did in the reference run.
        std::vector<std::string> arguments = {program, "", "segments"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // File names give "export" once their extensions are taken off, including a compression
        // ending: "export.json.gz" leads to "export". Standard input without --name is the
        // exception, handled below.
        base = "export";
        switch (form) {
        case InputForm::gzip:
            write_file(dir / (plain + ".gz"), test::gzip_bytes(c.document));
            arguments[1] = plain + ".gz";
            return run_program(arguments, dir.path());
        case InputForm::gzip_members:
            write_file(dir / (plain + ".gz"), test::gzip_members(c.document, 7));
            arguments[1] = plain + ".gz";
            return run_program(arguments, dir.path());
        case InputForm::zstd:
            write_file(dir / (plain + ".zst"), test::zstd_bytes(c.document, 9, true));
            arguments[1] = plain + ".zst";
            return run_program(arguments, dir.path());
        case InputForm::named:
            // With --name the files are called as if the input were the plain file. From here on
            // the form is the same as standard input, so it falls through.
            arguments.insert(arguments.end(), {"--name", "export"});
            [[fallthrough]];
        case InputForm::standard_input:
        case InputForm::dev_stdin:
            if (form != InputForm::named) {
                // Neither "-" nor "/dev/stdin" carries a name of the user's, so the files are
                // called "stdin".
                base = "stdin";
            }
            arguments[1] = form == InputForm::dev_stdin ? "/dev/stdin" : "-";
            // There is no extension to tell the format from, so it has to be given. In the other
            // forms ".jsonl" does this, even under a compression ending.
            if (c.json_lines) {
                arguments.insert(arguments.end(), {"--input-format", "jsonl"});
            }
            return run_program_with_input(arguments, dir.path(), c.document);
        case InputForm::fifo: {
            // The FIFO takes the name the plain file had, so the base name is "export" and the
            // format follows from the extension. mkfifo fails if the path exists, so the caller
            // has to have removed the plain file before.
            const fs::path fifo = dir / plain;
            if (mkfifo(fifo.c_str(), 0600) != 0) {
                throw std::runtime_error("mkfifo failed");
            }
            arguments[1] = plain;
            // Opening a FIFO to write waits for its reader, the program.
            std::thread writer([&] {
                // O_CLOEXEC keeps this end from being handed on to a program started while it is
                // open. A second copy of the writing end would hold back the end of the input from
                // the reader.
                const int end = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                std::string_view rest = c.document;
                // A FIFO takes a limited amount at a time and write may accept less than it was
                // given, so the rest is offered again until it is gone. A failed open skips the
                // loop, and a failed write leaves it.
                while (end >= 0 && !rest.empty()) {
                    const ssize_t n = write(end, rest.data(), rest.size());
                    if (n <= 0) {
                        break;
                    }
                    rest.remove_prefix(static_cast<std::size_t>(n));
                }
                if (end >= 0) {
                    // Closing the writing end is what lets the program see the end of its input;
                    // left open, the program would go on waiting for more.
                    close(end);
                }
            });
            // The program has to run while the writer thread does, since each side waits for the
            // other: opening the FIFO takes both a reader and a writer.
            ProgramRun result = run_program(arguments, dir.path());
            // The thread uses `fifo` and `c` by reference, so it must end before this block does.
            // Destroying a thread that was not joined would also terminate the test program.
            writer.join();
            return result;
        }
        }
        return {};
    }
};

// Every form of input gives the files the plain file gives, byte for byte, under the base name
// of its own, and the same status texts.
TEST_P(CliStreamedInput, WritesWhatThePlainFileGives) {
    // Here the reference is made by the program itself from the plain file, not by the engine.
    // What is tested is that the way the input arrives makes no difference.
    const StreamCase& c = GetParam();
    const std::string plain = c.json_lines ? "export.jsonl" : "export.json";
    write_file(dir / plain, c.document);
    std::vector<std::string> arguments = {program, plain, "reference"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun reference = run_program(arguments, dir.path());
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    const std::vector<std::string> reference_files = list_dir(dir / "reference");
    // At least two files are needed for the case to show that cutting works on a stream, and the
    // summary matched below is worded in the plural.
    ASSERT_GT(reference_files.size(), 1u);
    // The plain file goes so that no form can read it by mistake, and so that the FIFO can be made
    // under its name.
    fs::remove(dir / plain);

    for (const auto& [form, form_name] : input_forms) {
        SCOPED_TRACE(form_name);
        // Builds of the tests without zstd support cannot make this input, so the form is passed
        // over and the others still run.
        if (form == InputForm::zstd && !test::have_zstd()) {
            continue;
        }
        fs::remove_all(dir / "segments");
        std::string base;
        const ProgramRun result = run_in_form(form, base);
        // Removes whatever input the form made; fs::remove does not mind a path that does not
        // exist, so one list serves all forms. A leftover would matter, because creating the FIFO
        // fails if something already has its name.
        for (const char* left : {"export.json.gz", "export.jsonl.gz", "export.json.zst",
                                 "export.jsonl.zst", "export.json", "export.jsonl"}) {
            fs::remove(dir / left);
        }

        EXPECT_EQ(result.exit_status, 0) << result.err;
        // The status texts must be the same line for line, so they cannot depend on how the input
        // arrived or on what it is called.
        EXPECT_EQ(lines_of(result.err), lines_of(reference.err));
        const std::string files_word =
            std::to_string(reference_files.size()) + " segment files in ";
        EXPECT_NE(result.out.find("Split into " + files_word), std::string::npos) << result.out;
        std::vector<std::string> expected;
        for (const std::string& name : reference_files) {
            // Puts this form's base name in place of "export": for standard input
            // "export_segment_1.json" becomes "stdin_segment_1.json". As the same beginning is
            // replaced in each name, the sorted order holds and the two lists can be walked with
            // one index.
            expected.push_back(base + name.substr(std::string("export").size()));
        }
        // Stops the test if the lists differ, since the loop below would otherwise read files that
        // are not there.
        ASSERT_EQ(list_dir(dir / "segments"), expected);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(read_file(dir / "segments" / expected[i]),
                      read_file(dir / "reference" / reference_files[i]))
                << expected[i];
        }
    }
}

// JSON Lines with a line end after each record, the last included, which the format allows once at
// the end of the file. Nine lines at size 4 give files of 4, 4 and 1.
std::string lines_document(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += R"({"Id": )" + std::to_string(i) + R"(, "Name": "ligne \/ )" + std::to_string(i) +
                "\"}\n";
    }
    return text;
}

// context_after_value puts the context member behind the array, so a program reading its input
// once from start to end meets it after all the entries, yet the files must equal those made from
// the plain file. In the path case four entries at size 3 give two files, and "4.0" has to keep
// its decimal.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliStreamedInput,
    ::testing::Values(
        StreamCase{"records", records_document(12), {"--size", "5"}},
        StreamCase{"media", media_document, {"--size", "2"}},
        StreamCase{"path",
                   R"({"meta": {"m": 1}, "data": {"items": [1, {"a": [2]}, "three", 4.0]}})",
                   {"--path", "/data/items", "--size", "3"}},
        StreamCase{"max_bytes", records_document(12), {"--max-bytes", "700"}},
        StreamCase{"json_lines_in", lines_document(9), {"--size", "4"}, true},
        StreamCase{"json_lines_out", records_document(12), {"--size", "5", "--format", "jsonl"}},
        StreamCase{"context_after_value",
                   R"({"value": [{"Id": 1}, {"Id": 2}, {"Id": 3}], "@odata.context": "ctx"})",
                   {"--size", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

/// A compressed input the job cannot read, and the error line it ends with.
struct BadStreamCase {
    const char* name;
    std::string input_name; ///< "-" for standard input
    // Handed over exactly as it is, either as the contents of the file named above or on standard
    // input.
    std::string bytes;
    std::string last_line; ///< a regular expression
};

void PrintTo(const BadStreamCase& c, std::ostream* os) {
    *os << c.name;
}

class CliBadStream : public CliTest, public ::testing::WithParamInterface<BadStreamCase> {};

// Changes up to eight bytes and keeps the length, so the data is damaged rather than cut short. An
// exclusive or with a value other than 0 changes each byte it is applied to, whatever that byte
// was.
std::string damaged(std::string bytes) {
    // Inside the deflate data, past the header's 10 bytes.
    for (std::size_t i = 12; i < 20 && i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    return bytes;
}

// `count` must not exceed the length: the subtraction is unsigned and would wrap round to a huge
// size.
std::string without_last(std::string bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Exit status 1, the one error line last, and an output folder holding what it held: no segment
// file, no temporary.
TEST_P(CliBadStream, EndsWithOneErrorLineAndWritesNothing) {
    const BadStreamCase& c = GetParam();
    fs::create_directory(dir / "segments");
    // A file that was there before serves two purposes: it has to survive the failed job, and it
    // keeps the folder from being empty, so the list at the end shows both losses and leftovers.
    write_file(dir / "segments" / "kept.txt", "kept");
    const std::vector<std::string> arguments = {program, c.input_name, "segments"};
    ProgramRun result;
    // "-" means that the bytes go to the program's standard input and no input file is written.
    if (c.input_name == "-") {
        result = run_program_with_input(arguments, dir.path(), c.bytes);
    } else {
        write_file(dir / c.input_name, c.bytes);
        result = run_program(arguments, dir.path());
    }

    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::regex_match(last_line(result.err), std::regex(c.last_line))) << result.err;
    const std::vector<std::string> lines = lines_of(result.err);
    // Looking at the last line alone would miss an earlier error, such as one from decompression
    // followed by another from the JSON reader, so the error lines are counted.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Error: "); }),
              1)
        << result.err;
    EXPECT_EQ(list_dir(dir / "segments"), std::vector<std::string>{"kept.txt"});
}

// Cutting 20 bytes takes the 8-byte trailer of the gzip format and the end of the compressed data.
// It is kept in a variable because the case needs it twice: as the input, and for the length its
// error message has to give.
const std::string truncated_gzip = without_last(test::gzip_bytes(records_document(40)), 20);

// The xz bytes need an explicit length of 10, as they hold a zero byte that would end an ordinary
// literal, and the literal is split after "\xfd" because the "7" would be read as another hex
// digit. The bzip2 case is named export.json, so it has to be recognised by its contents.
// invalid_json_at_its_end drops the final "}", an error that shows up after all the records.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliBadStream,
    ::testing::Values(
        BadStreamCase{"damaged_gzip", "export.json.gz",
                      damaged(test::gzip_bytes(records_document(40))),
                      "Error: 'export\\.json\\.gz': the gzip data is damaged at compressed byte "
                      "[0-9]+: .+"},
        BadStreamCase{"damaged_gzip_from_standard_input", "-",
                      damaged(test::gzip_bytes(records_document(40))),
                      "Error: standard input: the gzip data is damaged at compressed byte "
                      "[0-9]+: .+"},
        BadStreamCase{"truncated_gzip", "export.json.gz", truncated_gzip,
                      "Error: 'export\\.json\\.gz': the gzip data ends early, after " +
                          std::to_string(truncated_gzip.size()) + " compressed bytes"},
        BadStreamCase{"truncated_gzip_header", "export.json.gz", "\x1f\x8b\x08",
                      "Error: 'export\\.json\\.gz': the gzip data ends early, after 3 "
                      "compressed bytes"},
        BadStreamCase{"empty_gzip", "export.json.gz", test::gzip_bytes(""),
                      "Error: 'export\\.json\\.gz' is empty"},
        BadStreamCase{"invalid_json_at_its_end", "export.json.gz",
                      test::gzip_bytes(without_last(records_document(40), 1)),
                      "Error: invalid JSON at line 1, column [0-9]+ \\(byte [0-9]+\\): .+"},
        BadStreamCase{"xz", "export.json.xz",
                      std::string("\xfd"
                                  "7zXZ\0rest",
                                  10),
                      "Error: 'export\\.json\\.xz' is xz-compressed; decompress it first "
                      "\\(xz -d\\)"},
        BadStreamCase{"bzip2", "export.json", "BZh91AY&SY",
                      "Error: 'export\\.json' is bzip2-compressed; decompress it first "
                      "\\(bzip2 -d\\)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C while the job waits for the next bytes of a pipe: it stops at once, whether or not it
// had read the part written before, and leaves nothing in the output folder.
TEST_F(CliTest, CtrlCStopsTheReadingOfAPipe) {
    // Made beforehand, so the job has no folder of its own to remove and the list at the end can
    // be read.
    fs::create_directory(dir / "segments");
    RunningProgram running({program, "-", "segments", "--size", "1"}, dir.path(),
                           RunningProgram::Streams::error_pipe, RunningProgram::Input::pipe);
    // The job's first line: the program's stop handlers are in place by then.
    EXPECT_EQ(running.read_error_line(), "Opening JSON...Please be patient for large files!");
    // Valid as far as it goes, but it breaks off after a comma inside the array, so the job cannot
    // finish and has to wait for more.
    running.write_input(R"({"@odata.context": "ctx", "value": [{"Id": 1}, {"Id": 2}, )");
    running.send(SIGINT);
    const ProgramRun result = [&] {
        // Only once it has been told to stop can the job see the end of its input.
        running.close_input();
        return running.wait();
    }();

    // 130 is the shell's usual status for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT. It also tells a stopped job from invalid input, which the broken-off document would
    // otherwise end as, with status 1.
    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(last_line(result.err), "Error: stopped before all segment files were written");
    EXPECT_EQ(list_dir(dir / "segments"), std::vector<std::string>{});
}

// --- On a terminal -----------------------------------------------------------------------------

// Status texts still come as lines; the progress line is drawn after a carriage return and
// wiped at the end, so the summary starts on a clean line.
TEST_F(CliTest, OnATerminalRedrawsOneProgressLineInPlace) {
    // On a terminal both streams end up in result.out, in the order they were shown, which is what
    // lets the test check that the progress line is wiped before the summary.
    write_file(dir / "export.json", records_document(12));
    const ProgramRun result =
        run_in_terminal({program, "export.json", "segments", "--size", "4"}, dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.out;
    const std::string& out = result.out;
    // The program writes "\n"; the terminal turns it into "\r\n", as terminals do by default.
    EXPECT_NE(out.find("Total Items: 12\r\n"), std::string::npos) << out;
    // Twelve records at size 4 make three files, so after the first one 4 of 12 records are done,
    // 33.3%. The percentage is padded to the width of "100.0%", so a later text covers an earlier
    // one.
    EXPECT_NE(out.find("\r 33.3%  1 file  "), std::string::npos) << out;
    EXPECT_NE(out.find("\r100.0%  3 files  "), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("MB/s")));
    // The texts after each file do not scroll on a terminal: the progress line shows them.
    EXPECT_EQ(out.find("Processed: "), std::string::npos) << out;
    // A return, blanks over the old text and a second return: the summary then starts in the first
    // column with nothing of the progress line behind it.
    EXPECT_TRUE(std::regex_search(
        out, std::regex("\r +\rSplit into 3 segment files in [0-9.]+ s; output folder: segments")))
        << out;
}

// --- Stopping --------------------------------------------------------------------------------

class CliStop : public CliTest, public ::testing::WithParamInterface<int> {};

// A signal in the middle of a job of 20000 files: the job ends after the file it is writing,
// with status 130; the files written before are complete and nothing else is left, not even a
// hidden temporary file.
TEST_P(CliStop, StopsBetweenFilesAndLeavesOnlyCompleteOnes) {
    // At one record a file this is 20000 files, meant to leave plenty of time between the 20 files
    // waited for below and the end of the job.
    constexpr int records = 20000;
    write_file(dir / "big.json", records_document(records));
    fs::create_directory(dir / "segments");

    // Starts the program and goes on without waiting for it, so the test can watch the folder and
    // send the signal while the job is running.
    RunningProgram running({program, "big.json", "segments", "--size", "1"}, dir.path());
    // Wait, within a bound, until the job is well into its files.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::size_t seen = 0;
    while (seen < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted afresh in each pass; adding to the earlier count would reach 20 with a single
        // file seen twenty times.
        seen = 0;
        for (auto it = fs::directory_iterator(dir / "segments"); it != fs::directory_iterator();
             ++it) {
            // Files under their final names: hidden temporary files do not count.
            seen += it->path().filename().string().starts_with(".") ? 0 : 1;
        }
    }
    // Tells a job that was too slow or wrote nothing apart from one that reacted wrongly to the
    // signal, which is checked further down.
    ASSERT_GE(seen, 20u) << "the job wrote no files in time";
    running.send(GetParam());
    const ProgramRun result = running.wait();

    // The status is 130 for SIGTERM as well as for SIGINT: it stands for a job that was stopped,
    // not for the signal that did it.
    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(last_line(result.err), "Error: stopped before all segment files were written");
    const std::vector<std::string> files = list_dir(dir / "segments");
    ASSERT_GE(files.size(), 20u);
    // If all 20000 files are there, the job was over before the signal could do anything, and the
    // checks below would prove nothing about stopping.
    ASSERT_LT(files.size(), static_cast<std::size_t>(records)) << "the job was not stopped";
    // Complete files only, numbered from 1 without a gap, each holding its one record.
    std::vector<bool> present(files.size() + 1, false);
    const std::regex segment_name("big_segment_([0-9]+)\\.json");
    for (const std::string& name : files) {
        std::smatch match;
        // The pattern covers the whole name, so a temporary file or anything else the job left
        // behind is reported here by its name.
        ASSERT_TRUE(std::regex_match(name, match, segment_name)) << "left behind: " << name;
        const std::size_t k = std::stoul(match[1]);
        // Files are written in order, so n files have to be numbered 1 to n. A gap shows as a
        // number that is too high: files 1, 2 and 4 make n = 3, and 4 fails.
        ASSERT_TRUE(k >= 1 && k <= files.size()) << name;
        present[k] = true;
        // A file cut off in the middle of writing does not parse as JSON, so this is the check
        // that each file under its final name is whole.
        const std::optional<JsonValue> segment = parse_json(read_file(dir / "segments" / name));
        ASSERT_TRUE(segment.has_value()) << name << " is not complete";
        const JsonValue* value = segment->find("value");
        ASSERT_TRUE(value != nullptr && value->elements.size() == 1) << name;
        const JsonValue* id = value->elements[0].find("Id");
        ASSERT_TRUE(id != nullptr) << name;
        // File numbers start at 1 and Ids at 0, so big_segment_1.json holds Id 0. The number is
        // compared as the text found in the file.
        EXPECT_EQ(id->text, std::to_string(k - 1)) << name;
    }
}

// SIGINT is what Ctrl-C sends, SIGTERM what kill sends by default; both have to lead to the same
// orderly stop.
INSTANTIATE_TEST_SUITE_P(Signals, CliStop, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "ctrl_c" : "sigterm");
                         });

} // namespace
} // namespace tranchette::tests
