// The input cut short by another program while the segment files are written from its mapping:
// the writer reads zeros from the cut on instead of faulting, and the job says the input changed
// and leaves no file of the cut text under a final name (the one complete before the cut stays).
// The cut is made when the first file is complete, so the next ones are read from the cut mapping,
// each a run longer than a piece.
#include "tests/reliability/reliability_support.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

class InputCutWhileWritten : public ::testing::TestWithParam<unsigned> {
protected:
    InputCutWhileWritten() { fs::create_directory(out); }

    tests::TempDir dir;
    fs::path input = dir / "export.json";
    fs::path out = dir / "out";
};

TEST_P(InputCutWhileWritten, SaysTheInputChanged) {
    // 5 files of 3000 records of about 200 bytes: 600 kB a file.
    std::string document = R"({"@odata.context":"c","value":[)";
    for (int id = 0; id < 15000; ++id) {
        document += (id > 0 ? ",{\"id\":" : "{\"id\":") + std::to_string(id) + ",\"text\":\"" +
                    std::string(180, 'r') + "\"}";
    }
    document += "]}";
    tests::write_file(input, document);
    const std::uintmax_t cut_to = document.size() / 5 + 300000; // inside the second file's run
    const unsigned jobs = GetParam();
    const ChildResult child = run_in_child(
        [&] {
            HookedReporter reporter;
            bool cut = false;
            reporter.on_event = [&](const std::string&, double) {
                if (!cut) {
                    fs::resize_file(input, cut_to);
                    cut = true;
                }
            };
            JobRun run = run_split(input, out, 3000, reporter, nullptr, jobs);
            for (const std::string& name : names_in(out)) {
                run.files.emplace_back(name, "");
            }
            return encode(run);
        },
        {.max_file_size = std::nullopt, .alarm_seconds = 60});

    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    EXPECT_TRUE(
        failed_with(run, "Error: '" + tests::utf8(input) + "' changed while it was being split"));
    // The first file, complete before the cut, stays; none of the cut text is in place.
    std::vector<std::string> names;
    for (const auto& file : run.files) {
        names.push_back(file.first);
    }
    EXPECT_EQ(names, std::vector<std::string>{"export_segment_1.json"});
}

INSTANTIATE_TEST_SUITE_P(Threads, InputCutWhileWritten, ::testing::Values(1u, 4u));

} // namespace
} // namespace tranchette::reliability
