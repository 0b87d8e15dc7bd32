// Segment files of an earlier job left in the output folder: which files a job that succeeded
// tells as older (named as its own, numbers it did not write, regular files only), in number
// order, and their removal, each file checked again just before it goes.
#include "tests/split/split_fixture.h"

#include "split/src/folder/older_segments.h"
#include "split/src/job_error.h"

#include <atomic>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tranchette::tests {
namespace {

namespace fs = std::filesystem;

/// What a test puts in the output folder before the job.
struct Entry {
    enum Kind { file, folder, link_to_file, dangling_link } kind;
    const char* name;
};

/// Every older file a job told, and how often it told them.
struct Told {
    int calls = 0;
    OlderSegmentFiles older;
};

SplitOptions telling(Told& told) {
    SplitOptions options;
    options.older_segment_files = [&told](const OlderSegmentFiles& older) {
        ++told.calls;
        told.older = older;
    };
    return options;
}

std::vector<std::string> names_of(const OlderSegmentFiles& older) {
    std::vector<std::string> names;
    for (const OlderSegmentFile& file : older.files) {
        names.push_back(utf8(file.name));
    }
    return names;
}

void make(const fs::path& dir, const Entry& entry) {
    const fs::path path = dir / path_from_utf8(entry.name);
    switch (entry.kind) {
    case Entry::file:
        write_file(path, "older");
        break;
    case Entry::folder:
        fs::create_directory(path);
        write_file(path / "inside.json", "{}");
        break;
    case Entry::link_to_file:
        write_file(dir / "target.txt", "target");
        fs::create_symlink("target.txt", path);
        break;
    case Entry::dangling_link:
        fs::create_symlink("nowhere.json", path);
        break;
    }
}

struct OlderCase {
    const char* name;
    std::string document;
    std::int64_t segment_size;
    std::vector<Entry> before;
    std::vector<std::string> told;  ///< the older files, in the order told
    std::vector<std::string> after; ///< the folder once the job ran and the told files went
    std::optional<std::string> path = std::nullopt;
    bool json_lines = false;
    bool dry_run = false;
    SegmentCompression compression = SegmentCompression::none;
};

void PrintTo(const OlderCase& c, std::ostream* os) {
    *os << c.name;
}

class OlderSegments : public SplitJobTest, public ::testing::WithParamInterface<OlderCase> {};

TEST_P(OlderSegments, AreToldInNumberOrderAndRemovedExactly) {
    const OlderCase& c = GetParam();
    for (const Entry& entry : c.before) {
        make(out(), entry);
    }
    Told told;
    SplitOptions options = telling(told);
    options.path = c.path;
    options.dry_run = c.dry_run;
    options.compress.kind = c.compression;
    if (c.json_lines) {
        options.format = SplitOptions::Format::json_lines;
    }
    const JobRun run =
        run_split(write_input(c.document, "record300.json"), out(), c.segment_size, options);
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();

    // Told once when there are any, never with none.
    EXPECT_EQ(told.calls, c.told.empty() ? 0 : 1);
    EXPECT_EQ(names_of(told.older), c.told);
    if (told.calls == 0) {
        EXPECT_EQ(output_files(), c.after);
        return;
    }
    EXPECT_EQ(told.older.output_dir, out());
    EXPECT_EQ(utf8(told.older.base_name), "record300");
    const OlderFilesRemoval removal = remove_older_segment_files(told.older);
    EXPECT_EQ(removal.removed, static_cast<std::int64_t>(c.told.size()));
    EXPECT_TRUE(removal.failures.empty())
        << utf8(removal.failures.front().name) << ": " << removal.failures.front().reason;
    EXPECT_EQ(output_files(), c.after);
}

std::vector<Entry> files(std::initializer_list<const char*> names) {
    std::vector<Entry> entries;
    for (const char* name : names) {
        entries.push_back({Entry::file, name});
    }
    return entries;
}

const char* const temporary_of_this_input = ".record300_segment_5.json.0123456789abcdef.tmp";
const char* const temporary_of_another_input = ".other_segment_5.json.0123456789abcdef.tmp";
const char* const long_temporary_of_another_input =
    ".tranchette-0123456789abcdef.0123456789abcdef.tmp";

std::vector<OlderCase> older_cases() {
    std::vector<OlderCase> cases = {
        {"older_set_larger",
         records_document(4),
         2,
         files({"record300_segment_1.json", "record300_segment_2.json", "record300_segment_3.json",
                "record300_segment_4.json", "record300_segment_6.json",
                "record300_segment_10.json"}),
         {"record300_segment_3.json", "record300_segment_4.json", "record300_segment_6.json",
          "record300_segment_10.json"},
         {"record300_segment_1.json", "record300_segment_2.json"}},
        // A job of one compression finds the others' files of its base as older, whatever
        // their numbers: it wrote none of them.
        {"plain_and_zstd_sets_after_a_gzip_job",
         records_document(4),
         2,
         files({"record300_segment_1.json", "record300_segment_2.json", "record300_segment_3.json",
                "record300_segment_1.json.zst", "record300_segment_1.json.gz",
                "record300_segment_3.json.gz", "record300_segment_1.jsonl.gz",
                "record300_segment_1.json.zst.gz", "record300_segment_1_0.json.gz"}),
         {"record300_segment_1.json", "record300_segment_1.json.zst", "record300_segment_2.json",
          "record300_segment_3.json", "record300_segment_3.json.gz"},
         {"record300_segment_1.json.gz", "record300_segment_1.json.zst.gz",
          "record300_segment_1.jsonl.gz", "record300_segment_1_0.json.gz",
          "record300_segment_2.json.gz"},
         std::nullopt,
         false,
         false,
         SegmentCompression::gzip},
        {"gzip_set_after_a_plain_job",
         records_document(4),
         2,
         files({"record300_segment_1.json.gz", "record300_segment_2.json.gz",
                "record300_segment_3.json.gz"}),
         {"record300_segment_1.json.gz", "record300_segment_2.json.gz",
          "record300_segment_3.json.gz"},
         {"record300_segment_1.json", "record300_segment_2.json"}},
        {"media_zstd_set_after_a_gzip_job",
         media_document({3}),
         2,
         files({"record300_segment_0_0.json.zst", "record300_segment_0_2.json.gz"}),
         {"record300_segment_0_0.json.zst", "record300_segment_0_2.json.gz"},
         {"record300_segment_0_0.json.gz", "record300_segment_0_1.json.gz"},
         std::nullopt,
         false,
         false,
         SegmentCompression::gzip},
        {"older_set_smaller",
         records_document(8),
         2,
         files({"record300_segment_1.json", "record300_segment_2.json"}),
         {},
         {"record300_segment_1.json", "record300_segment_2.json", "record300_segment_3.json",
          "record300_segment_4.json"}},
        // Element 0 gives two runs and element 1 one; 10_0 comes after 2_0 in number order.
        {"media_set",
         media_document({3, 1}),
         2,
         files({"record300_segment_0_0.json", "record300_segment_0_2.json",
                "record300_segment_0_3.json", "record300_segment_1_0.json",
                "record300_segment_1_1.json", "record300_segment_10_0.json",
                "record300_segment_2_0.json"}),
         {"record300_segment_0_2.json", "record300_segment_0_3.json", "record300_segment_1_1.json",
          "record300_segment_2_0.json", "record300_segment_10_0.json"},
         {"record300_segment_0_0.json", "record300_segment_0_1.json",
          "record300_segment_1_0.json"}},
        {"media_element_that_gave_no_file",
         media_document({2, 0, 1}),
         1,
         files({"record300_segment_1_0.json", "record300_segment_2_0.json"}),
         {"record300_segment_1_0.json"},
         {"record300_segment_0_0.json", "record300_segment_0_1.json",
          "record300_segment_2_0.json"}},
        // The other mode's names are another set.
        {"record_job_leaves_media_names",
         records_document(4),
         2,
         files({"record300_segment_0_0.json", "record300_segment_3_1.json"}),
         {},
         {"record300_segment_0_0.json", "record300_segment_1.json", "record300_segment_2.json",
          "record300_segment_3_1.json"}},
        {"media_job_leaves_record_names",
         media_document({1}),
         1,
         files({"record300_segment_5.json"}),
         {},
         {"record300_segment_0_0.json", "record300_segment_5.json"}},
        {"other_base_names",
         records_document(2),
         1,
         files({"other_segment_9.json", "record3000_segment_9.json", "record30_segment_9.json",
                "xrecord300_segment_9.json", "record300.json_segment_9.json",
                "record300_segment_1_segment_9.json"}),
         {},
         {"other_segment_9.json", "record300.json_segment_9.json", "record3000_segment_9.json",
          "record300_segment_1.json", "record300_segment_1_segment_9.json",
          "record300_segment_2.json", "record30_segment_9.json", "xrecord300_segment_9.json"}},
        // Names the engine never writes: another ending, digits as it does not write them, a
        // number it never gives.
        {"look_alikes",
         records_document(2),
         1,
         files({"record300_segment_7.json.bak", "record300_segment_07.json",
                "record300_segment_0.json", "record300_segment_+7.json",
                "record300_segment_-7.json", "record300_segment_7a.json",
                "record300_segment_ 7.json", "record300_segment_7.jsonl",
                "record300_segment_7.json.tmp", "record300_segment_7_.json",
                "record300_segment_99999999999999999999.json", "record300_segment_.json"}),
         {},
         {"record300_segment_ 7.json", "record300_segment_+7.json", "record300_segment_-7.json",
          "record300_segment_.json", "record300_segment_0.json", "record300_segment_07.json",
          "record300_segment_1.json", "record300_segment_2.json", "record300_segment_7.json.bak",
          "record300_segment_7.json.tmp", "record300_segment_7.jsonl", "record300_segment_7_.json",
          "record300_segment_7a.json", "record300_segment_99999999999999999999.json"}},
        // A folder named like a segment file is no file; the job's own name stays the job's.
        {"folder_named_like_a_segment",
         records_document(2),
         1,
         {{Entry::folder, "record300_segment_8.json"}, {Entry::file, "record300_segment_9.json"}},
         {"record300_segment_9.json"},
         {"record300_segment_1.json", "record300_segment_2.json", "record300_segment_8.json"}},
        // This input's leftover temporary file goes when the job starts; another input's stay,
        // and no temporary name is told.
        {"hidden_temporaries",
         records_document(2),
         1,
         files({temporary_of_this_input, temporary_of_another_input,
                long_temporary_of_another_input}),
         {},
         {temporary_of_another_input, long_temporary_of_another_input, "record300_segment_1.json",
          "record300_segment_2.json"}},
        {"json_lines_set",
         records_document(4),
         2,
         files({"record300_segment_3.jsonl", "record300_segment_4.jsonl",
                "record300_segment_3.json"}),
         {"record300_segment_3.jsonl", "record300_segment_4.jsonl"},
         {"record300_segment_1.jsonl", "record300_segment_2.jsonl", "record300_segment_3.json"},
         std::nullopt,
         true},
        // A general split of an empty array writes nothing: every file of the set is older.
        {"general_split_of_an_empty_array",
         R"({"items": []})",
         2,
         files({"record300_segment_1.json", "record300_segment_2.json"}),
         {"record300_segment_1.json", "record300_segment_2.json"},
         {},
         "/items"},
        {"general_split",
         R"({"items": [1, 2, 3]})",
         2,
         files({"record300_segment_3.json"}),
         {"record300_segment_3.json"},
         {"record300_segment_1.json", "record300_segment_2.json"},
         "/items"},
        // A dry run tells what its plan would leave, and writes nothing.
        {"dry_run",
         records_document(4),
         2,
         files(
             {"record300_segment_1.json", "record300_segment_2.json", "record300_segment_3.json"}),
         {"record300_segment_3.json"},
         {"record300_segment_1.json", "record300_segment_2.json"},
         std::nullopt,
         false,
         true},
        {"dry_run_of_a_general_split",
         records_document(4),
         1,
         files({"record300_segment_4.json", "record300_segment_5.json"}),
         {"record300_segment_5.json"},
         {"record300_segment_4.json"},
         "/value",
         false,
         true},
    };
#ifdef _WIN32
    // Windows takes these for the names the job writes: they are older files of its set.
    cases.push_back(
        {"other_case",
         records_document(2),
         1,
         files(
             {"Record300_segment_7.json", "record300_segment_8.JSON", "record300_SEGMENT_9.Json"}),
         {"Record300_segment_7.json", "record300_segment_8.JSON", "record300_SEGMENT_9.Json"},
         {"record300_segment_1.json", "record300_segment_2.json"}});
#else
    cases.push_back(
        {"other_case",
         records_document(2),
         1,
         files(
             {"Record300_segment_7.json", "record300_segment_8.JSON", "record300_SEGMENT_9.Json"}),
         {},
         {"Record300_segment_7.json", "record300_SEGMENT_9.Json", "record300_segment_1.json",
          "record300_segment_2.json", "record300_segment_8.JSON"}});
    // Links are never followed, not even to a regular file.
    cases.push_back({"links_named_like_segments",
                     records_document(2),
                     1,
                     {{Entry::link_to_file, "record300_segment_9.json"},
                      {Entry::dangling_link, "record300_segment_10.json"},
                      {Entry::file, "record300_segment_11.json"}},
                     {"record300_segment_11.json"},
                     {"record300_segment_1.json", "record300_segment_10.json",
                      "record300_segment_2.json", "record300_segment_9.json", "target.txt"}});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Folders, OlderSegments, ::testing::ValuesIn(older_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A job that fails or is stopped tells nothing, and never removes a file.
TEST_F(SplitJobTest, FailedAndStoppedJobsTellNothing) {
    const std::vector<std::string> older = {"record300_segment_0_5.json",
                                            "record300_segment_7.json"};
    for (const std::string& name : older) {
        write_file(out() / name, "older");
    }
    const struct {
        const char* name;
        std::string document;
        bool stop;
    } cases[] = {
        {"invalid_json", R"({"value": [1, 2,]})", false},
        {"element_without_media", R"({"@odata.context": "c", "value": [{"Media": [1]}, {}]})",
         false},
        {"stopped", records_document(20), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Told told;
        const std::atomic<bool> stop{c.stop};
        JobRun run;
        split_json(write_input(c.document, "record300.json"), out(), 1, telling(told), run.reporter,
                   run.outcome, &stop);
        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(told.calls, 0);
        for (const std::string& name : older) {
            EXPECT_EQ(read_file(out() / name), "older") << name;
        }
    }
}

// A folder that cannot be read tells nothing: here a dry run into a folder that is not there.
TEST_F(SplitJobTest, AFolderThatCannotBeReadTellsNothing) {
    Told told;
    SplitOptions options = telling(told);
    options.dry_run = true;
    const JobRun run = run_split(write_input(records_document(4), "record300.json"),
                                 out() / "missing", 2, options);
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(told.calls, 0);
}

// Removal checks each file again just before it goes: its name still one of the set, with
// numbers the job did not write, and still a regular file there. Whatever fails the check stays
// and is named with the reason; everything else goes.
TEST_F(SplitJobTest, RemovalChecksEachFileAgain) {
    for (int k = 1; k <= 9; ++k) {
        write_file(out() / ("record300_segment_" + std::to_string(k) + ".json"), "older");
    }
    write_file(out() / "other_segment_9.json", "another input's");
    Told told;
    const JobRun run =
        run_split(write_input(records_document(2), "record300.json"), out(), 1, telling(told));
    ASSERT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    ASSERT_EQ(told.older.files.size(), 7u);

    // Between the question and the answer: one file becomes a folder, one goes away, and one
    // becomes a link to a file (on Windows, where links need rights a test does not have, a file
    // the system refuses to remove: a read-only one).
    fs::remove(out() / "record300_segment_4.json");
    fs::create_directory(out() / "record300_segment_4.json");
    fs::remove(out() / "record300_segment_5.json");
    const fs::path sixth = out() / "record300_segment_6.json";
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesW(sixth.c_str(), FILE_ATTRIBUTE_READONLY));
    SetLastError(ERROR_FILE_NOT_FOUND);
    const std::string missing = last_system_error();
    SetLastError(ERROR_ACCESS_DENIED);
    const std::string sixth_stays = last_system_error();
#else
    fs::remove(sixth);
    fs::create_symlink("other_segment_9.json", sixth);
    const std::string missing = "No such file or directory";
    const std::string sixth_stays = "no longer a regular file";
#endif
    // Names that were never older files of this job, slipped into the list: another input's, one
    // of the job's own, the job's own numbers under an older name, one that reaches elsewhere.
    OlderSegmentFiles older = told.older;
    older.files.push_back({"other_segment_9.json", 9, std::nullopt, 1});
    older.files.push_back({"record300_segment_2.json", 2, std::nullopt, 2});
    older.files.push_back({"record300_segment_8.json", 1, std::nullopt, 1});
    older.files.push_back({"../record300_segment_9.json", 9, std::nullopt, 1});
    older.files.push_back({"record300_segment_2_0.json", 2, 0, 0});

    const OlderFilesRemoval removal = remove_older_segment_files(older);
    std::vector<std::string> failures;
    for (const RemovalFailure& failure : removal.failures) {
        failures.push_back(utf8(failure.name) + ": " + failure.reason);
    }
    const std::vector<std::string> expected = {
        "record300_segment_4.json: no longer a regular file",
        "record300_segment_5.json: " + missing,
        "record300_segment_6.json: " + sixth_stays,
        "other_segment_9.json: not an older segment file of this job",
        "record300_segment_2.json: not an older segment file of this job",
        "record300_segment_8.json: not an older segment file of this job",
        "../record300_segment_9.json: not an older segment file of this job",
        "record300_segment_2_0.json: not an older segment file of this job",
    };
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(removal.removed, 4); // 3, 7, 8, 9
    EXPECT_EQ(output_files(),
              (std::vector<std::string>{"other_segment_9.json", "record300_segment_1.json",
                                        "record300_segment_2.json", "record300_segment_4.json",
                                        "record300_segment_6.json"}));
    EXPECT_EQ(read_file(out() / "other_segment_9.json"), "another input's");
    EXPECT_NE(read_file(out() / "record300_segment_2.json"), "older");
#ifdef _WIN32
    SetFileAttributesW(sixth.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif

    // A name with a folder in it never leaves the output folder, whatever base it is given.
    write_file(temp.path() / "in" / "record300_segment_9.json", "elsewhere");
    const OlderSegmentFiles elsewhere{out(),
                                      "../in/record300",
                                      false,
                                      false,
                                      {{"../in/record300_segment_9.json", 9, {}, 1}},
                                      told.older.folder};
    const OlderFilesRemoval refused = remove_older_segment_files(elsewhere);
    EXPECT_EQ(refused.removed, 0);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].reason, "not an older segment file of this job");
    EXPECT_EQ(read_file(temp.path() / "in" / "record300_segment_9.json"), "elsewhere");
}

// A stop request while the folder is listed: nothing is told.
TEST_F(SplitJobTest, AStopWhileTheFolderIsListedFindsNothing) {
    write_file(out() / "export_segment_2.json", "older");
    const SegmentSet set{"export", false, false};
    const FilesWritten one = [](std::int64_t) { return std::int64_t{1}; };
    std::atomic<bool> stop{true};
    EXPECT_FALSE(find_older_segment_files(out(), set, one, &stop));
    stop.store(false);
    const std::optional<OlderSegmentFiles> found = find_older_segment_files(out(), set, one, &stop);
    ASSERT_TRUE(found);
    EXPECT_EQ(names_of(*found), std::vector<std::string>{"export_segment_2.json"});
}

// The set's names: exactly what the naming gives for some numbers, as it writes them.
TEST(SegmentSet, NamesAreTheNamingsOwn) {
    const SegmentSet records{"export", false, false};
    const SegmentSet lines{"export", false, true};
    const SegmentSet media{"export", true, false};
    const SegmentSet gzip_lines{"export", false, true, SegmentCompression::gzip};
    const struct {
        const char* name;
        const SegmentSet& set;
        std::optional<std::int64_t> first;
        std::optional<std::int64_t> second;
    } cases[] = {
        {"export_segment_1.json", records, 1, std::nullopt},
        {"export_segment_232.json", records, 232, std::nullopt},
        {"export_segment_0.json", records, std::nullopt, std::nullopt},
        {"export_segment_01.json", records, std::nullopt, std::nullopt},
        {"export_segment_1.jsonl", records, std::nullopt, std::nullopt},
        {"export_segment_1_0.json", records, std::nullopt, std::nullopt},
        {"export_segment_1.jsonl", lines, 1, std::nullopt},
        {"export_segment_1.json", lines, std::nullopt, std::nullopt},
        {"export_segment_0_0.json", media, 0, 0},
        {"export_segment_3_12.json", media, 3, 12},
        {"export_segment_3_012.json", media, std::nullopt, std::nullopt},
        {"export_segment_03_1.json", media, std::nullopt, std::nullopt},
        {"export_segment_3.json", media, std::nullopt, std::nullopt},
        // Every compression's names belong to the set.
        {"export_segment_4.jsonl.gz", gzip_lines, 4, std::nullopt},
        {"export_segment_4.jsonl.zst", gzip_lines, 4, std::nullopt},
        {"export_segment_4.jsonl", gzip_lines, 4, std::nullopt},
        {"export_segment_4.json.gz", gzip_lines, std::nullopt, std::nullopt},
        {"export_segment_3_1.json.zst", media, 3, 1},
        {"export_segment_04.jsonl.gz", gzip_lines, std::nullopt, std::nullopt},
        {"Export_segment_1.json", records,
#ifdef _WIN32
         1,
#else
         std::nullopt,
#endif
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<SegmentName> numbers = numbers_in_set(c.name, c.set);
        ASSERT_EQ(numbers.has_value(), c.first.has_value()) << c.name;
        if (numbers) {
            EXPECT_EQ(numbers->first, *c.first) << c.name;
            EXPECT_EQ(numbers->second, c.second) << c.name;
        }
    }
}

#ifdef _WIN32
// The system lists and removes the files itself, so output folders named with "\\?\" or beyond
// 260 characters work as any other (the C runtime's directory reader takes neither): older
// files are told and removed, and leftover temporary files go.
TEST_F(SplitJobTest, VerbatimAndLongOutputFolders) {
    std::wstring deep;
    for (int i = 0; i < 6; ++i) {
        deep += (i > 0 ? L"\\" : L"") + std::wstring(50, static_cast<wchar_t>(L'a' + i));
    }
    const fs::path absolute_out = fs::absolute(out());
    const std::wstring verbatim = L"\\\\?\\";
    const struct {
        fs::path made;   // as the test makes it
        fs::path folder; // as the job is given it
    } folders[] = {
        {absolute_out / deep, absolute_out / deep},
        {absolute_out / "v", verbatim + (absolute_out / "v").native()},
        {absolute_out / deep / "v", verbatim + (absolute_out / deep / "v").native()},
    };
    for (const auto& [made, folder] : folders) {
        SCOPED_TRACE(utf8(folder));
        fs::create_directories(made);
        const fs::path input = write_input(records_document(4), "record300.json");
        ASSERT_FALSE(run_split(input, folder, 1).outcome.exception_Occured);
        // A leftover of a killed job goes when the next job starts, in such folders too.
        const fs::path leftover = made / ".record300_segment_9.json.0123456789abcdef.tmp";
        write_file(leftover, "left by a killed job");
        Told told;
        ASSERT_FALSE(run_split(input, folder, 3, telling(told)).outcome.exception_Occured);
        EXPECT_EQ(names_of(told.older), (std::vector<std::string>{"record300_segment_3.json",
                                                                  "record300_segment_4.json"}));
        const OlderFilesRemoval removal = remove_older_segment_files(told.older);
        EXPECT_EQ(removal.removed, 2);
        EXPECT_TRUE(removal.failures.empty());
        for (int k = 1; k <= 4; ++k) {
            const fs::path file = folder / ("record300_segment_" + std::to_string(k) + ".json");
            EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, k <= 2) << k;
        }
        EXPECT_EQ(GetFileAttributesW(leftover.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}
#endif

} // namespace
} // namespace tranchette::tests
