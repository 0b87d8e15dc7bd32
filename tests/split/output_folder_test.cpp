// The output folder held for the whole job: a folder swapped under the job (at the exact moment,
// through the folder's test hook) loses nothing and lets nothing be written elsewhere; the job
// never writes over its own input; and one job at a time writes the files of a base name there.
#include "split/src/folder/folder_entries.h"
#include "split/src/folder/output_folder.h"
#include "split/src/folder/temporary_name.h"
#include "tests/split/split_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

namespace fs = std::filesystem;

using Texts = std::vector<std::string>;

std::map<std::string, std::string> contents_of(const fs::path& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : list_dir(dir)) {
        contents[name] = read_file(dir / path_from_utf8(name));
    }
    return contents;
}

// What the hook does, for the test that sets it: at the `swap_at`-th call of `swap_step`, the
// folder `swapped` moves to `moved_to`, and, where links can be made, a link to `victim` takes
// its name. On Windows the hook only tries the move, which the folder held must refuse.
struct Swap {
    FolderStep step = FolderStep::before_rename;
    int at = 1;
    int calls = 0;
    fs::path folder;
    fs::path moved_to;
    fs::path victim;
    bool move_refused = false;
};
Swap swap;

void swap_folder(FolderStep step, const fs::path& dir) {
    if (step != swap.step || dir != swap.folder || ++swap.calls != swap.at) {
        return;
    }
    std::error_code error;
    fs::rename(swap.folder, swap.moved_to, error);
    swap.move_refused = static_cast<bool>(error);
#ifndef _WIN32
    fs::create_directory_symlink(swap.victim, swap.folder);
#endif
}

class OutputFolderTest : public SplitJobTest {
protected:
    OutputFolderTest() {
        fs::create_directory(victim());
        write_file(victim() / "data_segment_1.json", "victim's 1");
        write_file(victim() / "data_segment_2.json", "victim's 2");
        write_file(victim() / "data_segment_9.json", "victim's 9");
        write_file(victim() / leftover_name(), "victim's leftover");
        victim_before = contents_of(victim());
        swap = Swap{};
        swap.folder = out();
        swap.moved_to = temp.path() / "out.real";
        swap.victim = victim();
    }
    ~OutputFolderTest() override { set_folder_step_hook(nullptr); }

    fs::path victim() const { return temp.path() / "victim"; }
    fs::path leftover_name() const { return leftover; }
    std::string replaced_error() const {
        return "Error: the output folder '" + utf8(out()) +
               "' was moved, removed or replaced while the job ran";
    }

    // The input made a second name of "data_segment_2.json" by `make_link(target, link)`: the
    // job that would write that file fails there and leaves it as it was.
    void expect_input_kept(void (*make_link)(const fs::path&, const fs::path&)) {
        const std::string document = records_document(4);
        write_file(out() / "data_segment_2.json", document);
        make_link(out() / "data_segment_2.json", temp.path() / "in" / "data.json");
        const JobRun run = run_split(temp.path() / "in" / "data.json", out(), 1);

        EXPECT_EQ(run.reporter.last_status(),
                  "Error: '" + utf8(out() / "data_segment_2.json") +
                      "' is the input file; the job does not write over its own input");
        EXPECT_EQ(output_files(), (Texts{"data_segment_1.json", "data_segment_2.json"}));
        EXPECT_EQ(output("data_segment_2.json"), document);
    }

    const fs::path leftover = temporary_name_for("data_segment_1.json");
    std::map<std::string, std::string> victim_before;
};

#ifndef _WIN32

// Swapped after a file is written and before it is renamed: the job ends there, its earlier files
// stay in the folder it opened, the file being renamed goes, and the victim is untouched.
TEST_F(OutputFolderTest, ASwapBeforeARenameEndsTheJobAndWritesNothingElsewhere) {
    const struct {
        int swap_at;
        Texts left;
    } cases[] = {{1, {}}, {3, {"data_segment_1.json", "data_segment_2.json"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swap_at);
        fs::remove_all(out());
        fs::remove_all(swap.moved_to);
        fs::create_directory(out());
        swap.calls = 0;
        swap.at = c.swap_at;
        set_folder_step_hook(swap_folder);
        const JobRun run = run_split(write_input(records_document(4)), out(), 1);
        set_folder_step_hook(nullptr);

        EXPECT_TRUE(run.outcome.exception_Occured);
        EXPECT_EQ(run.reporter.last_status(), replaced_error());
        EXPECT_EQ(list_dir(swap.moved_to), c.left);
        EXPECT_EQ(contents_of(victim()), victim_before);
    }
}

// Swapped once the leftover temporaries are listed and before they go: none is removed, neither
// in the victim nor in the folder the job opened.
TEST_F(OutputFolderTest, ASwapBeforeLeftoversGoRemovesNothing) {
    write_file(out() / leftover_name(), "leftover");
    swap.step = FolderStep::before_removals;
    set_folder_step_hook(swap_folder);
    const JobRun run = run_split(write_input(records_document(4)), out(), 1);

    EXPECT_EQ(run.reporter.last_status(), replaced_error());
    EXPECT_EQ(list_dir(swap.moved_to), Texts{leftover_name().string()});
    EXPECT_EQ(contents_of(victim()), victim_before);
}

// Older files are removed only in the folder the job listed them in: a folder swapped since
// then loses nothing, nor does the victim; one swapped after the folder was opened for the
// removal loses exactly its older files.
TEST_F(OutputFolderTest, OlderFilesGoOnlyFromTheFolderTheJobListed) {
    for (const bool swapped_before : {true, false}) {
        SCOPED_TRACE(swapped_before);
        fs::remove_all(out());
        fs::remove_all(swap.moved_to);
        fs::create_directory(out());
        write_file(out() / "data_segment_9.json", "older");
        OlderSegmentFiles older;
        SplitOptions options;
        options.older_segment_files = [&older](const OlderSegmentFiles& told) { older = told; };
        ASSERT_FALSE(run_split(write_input(records_document(2)), out(), 1, options)
                         .outcome.exception_Occured);
        ASSERT_EQ(older.files.size(), 1u);

        swap.calls = 0;
        swap.step = FolderStep::before_removals;
        if (swapped_before) {
            swap_folder(FolderStep::before_removals, out());
        } else {
            set_folder_step_hook(swap_folder);
        }
        const OlderFilesRemoval removal = remove_older_segment_files(older);
        set_folder_step_hook(nullptr);

        EXPECT_EQ(contents_of(victim()), victim_before);
        const Texts written = {"data_segment_1.json", "data_segment_2.json"};
        if (swapped_before) {
            EXPECT_EQ(removal.removed, 0);
            ASSERT_EQ(removal.failures.size(), 1u);
            EXPECT_EQ(removal.failures[0].name, "data_segment_9.json");
            EXPECT_EQ(removal.failures[0].reason,
                      "the output folder was moved, removed or replaced since the job listed it");
            EXPECT_EQ(list_dir(swap.moved_to),
                      (Texts{"data_segment_1.json", "data_segment_2.json", "data_segment_9.json"}));
        } else {
            EXPECT_EQ(removal.removed, 1);
            EXPECT_TRUE(removal.failures.empty());
            EXPECT_EQ(list_dir(swap.moved_to), written);
        }
    }
}

// The input reached through a link whose target has a segment file's name.
TEST_F(OutputFolderTest, ALinkedInputIsNeverWrittenOver) {
    expect_input_kept(
        [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); });
}

#else

// On Windows the folder held cannot be moved while the job runs.
TEST_F(OutputFolderTest, TheFolderHeldCannotBeMoved) {
    set_folder_step_hook(swap_folder);
    const JobRun run = run_split(write_input(records_document(4)), out(), 1);
    EXPECT_TRUE(swap.move_refused);
    EXPECT_FALSE(run.outcome.exception_Occured) << run.reporter.last_status();
    EXPECT_EQ(output_files().size(), 4u);
}

#endif

// The input as a second name (a hard link) of a file that has a segment file's name.
TEST_F(OutputFolderTest, AHardLinkedInputIsNeverWrittenOver) {
    expect_input_kept(
        [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); });
}

// The folder held is listed whole each time, also after an earlier listing.
TEST_F(OutputFolderTest, AFolderHeldListsItsFilesEachTime) {
    write_file(out() / "a.json", "a");
    write_file(out() / "b.json", "b");
    OutputFolder folder;
    ASSERT_TRUE(folder.open(out()));
    for (int listing = 0; listing < 2; ++listing) {
        Texts names;
        EXPECT_TRUE(for_each_regular_file(folder, [&](const fs::path& name) {
            names.push_back(utf8(name));
            return true;
        }));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Texts{"a.json", "b.json"})) << "listing " << listing;
    }
}

// While another job holds the files of a base name, a job of that base name refuses before it
// touches anything (not even the leftover temporaries); jobs of other inputs, and a dry run, go
// on. The lock goes with the job.
TEST_F(OutputFolderTest, OneJobAtATimeWritesTheFilesOfABaseName) {
    write_file(out() / leftover_name(), "leftover");
    const fs::path input = write_input(records_document(4));
    {
        OutputFolder other_job;
        ASSERT_TRUE(other_job.open(out()));
        ASSERT_FALSE(other_job.lock_base_name("data"));
        const Texts held = {lock_name_for("data").string(), leftover_name().string()};
        ASSERT_EQ(output_files(), held);

        const JobRun refused = run_split(input, out(), 1);
        EXPECT_EQ(refused.reporter.last_status(),
                  "Error: another job is writing the segment files of 'data' in '" + utf8(out()) +
                      "'");
        EXPECT_EQ(output_files(), held);

        SplitOptions dry_run;
        dry_run.dry_run = true;
        EXPECT_FALSE(run_split(input, out(), 1, dry_run).outcome.exception_Occured);
        EXPECT_EQ(output_files(), held);

        const JobRun other_input =
            run_split(write_input(records_document(2), "other.json"), out(), 1);
        EXPECT_FALSE(other_input.outcome.exception_Occured) << other_input.reporter.last_status();
        EXPECT_EQ(output_files().size(), held.size() + 2);
    }
    const JobRun after = run_split(input, out(), 1);
    EXPECT_FALSE(after.outcome.exception_Occured) << after.reporter.last_status();
    EXPECT_EQ(output_files(),
              (Texts{"data_segment_1.json", "data_segment_2.json", "data_segment_3.json",
                     "data_segment_4.json", "other_segment_1.json", "other_segment_2.json"}));
}

} // namespace
} // namespace tranchette::tests
