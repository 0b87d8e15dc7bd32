// The input cut short by another program while the job validates it: the job says the input
// changed, not what the scan found in the bytes after the cut (zeros, or none to read). The
// cut is made at "Segmenting ...", which comes just before the second scan of a size limit
// (the one a document with more after its array needs), so it lands inside a validating scan.
#include "tests/reliability/reliability_support.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

struct CutCase {
    const char* name;
    std::string document;
    std::optional<std::string> path;
    std::uintmax_t cut_to; // bytes left
};

// Test names and failure messages show the case by its name.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class InputCutWhileValidated : public ::testing::TestWithParam<CutCase> {
protected:
    InputCutWhileValidated() { fs::create_directory(out); }

    tests::TempDir dir;
    fs::path input = dir / "export.json";
    fs::path out = dir / "out";
};

std::string many_records() {
    std::string records;
    for (int id = 0; id < 2000; ++id) {
        records += (id > 0 ? ",{\"id\":" : "{\"id\":") + std::to_string(id) + ",\"text\":\"" +
                   std::string(40, 'r') + "\"}";
    }
    return records;
}

TEST_P(InputCutWhileValidated, SaysTheInputChanged) {
    tests::write_file(input, GetParam().document);
    const ChildResult child = run_in_child(
        [&] {
            HookedReporter reporter;
            reporter.on_status = [&](const std::string& text) {
                if (text.starts_with("Segmenting")) {
                    fs::resize_file(input, GetParam().cut_to);
                }
            };
            SplitOptions options;
            options.path = GetParam().path;
            options.max_bytes = 1000000;
            SplitOutcome outcome;
            split_json(input, out, 100, options, reporter, outcome);
            JobRun run;
            run.failed = outcome.exception_Occured;
            run.statuses = reporter.statuses();
            return encode(run);
        },
        {.max_file_size = std::nullopt, .alarm_seconds = 60});

    ASSERT_TRUE(child.ok()) << child.describe();
    const JobRun run = decode(child.output);
    EXPECT_TRUE(
        failed_with(run, "Error: '" + tests::utf8(input) + "' changed while it was being split"));
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputCutWhileValidated,
    ::testing::Values(
        // Cut in a string: the scan would find a control character there.
        CutCase{"RecordsCutInAString",
                "{\"value\":[" + many_records() + "],\"@odata.context\":\"x\"}", std::nullopt,
                1001},
        CutCase{"ArrayAtAPathCutToNothing", "{\"a\":[" + many_records() + "],\"b\":1}", "/a", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::reliability
