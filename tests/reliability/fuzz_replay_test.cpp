// Replays the fuzzer's committed seeds, every input a fuzzing run has failed on, and the public
// JSONTestSuite documents through the fuzzer's own differential check, in this build (and so
// also under the sanitizers of the sanitized build).
#include "split/src/input/decompress.h"
#include "tests/reference/split_oracle.h"
#include "tests/support/json_test_suite.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tranchette::reliability {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every one of `files` through the check.
std::size_t replay(const std::vector<fs::path>& files) {
    tests::TempDir work;
    for (const fs::path& file : files) {
        const std::string text = tests::read_file(file);
        // Bytes that start as compressed data do are read as that, which the reference does not
        // know; the fuzzer leaves them to the compressed input's fuzzer too.
        if (compression_of(text) != Compression::none) {
            continue;
        }
        const auto result = fuzzing::check_split(text, work.path());
        EXPECT_EQ(result.verdict, fuzzing::CheckVerdict::held)
            << file.filename().string() << ": " << result.violation;
    }
    return files.size();
}

TEST(FuzzReplay, SeedCorpus) {
    EXPECT_GT(replay(files_in(fs::path(TRANCHETTE_FUZZ_DIR) / "corpus")), 0u);
}

TEST(FuzzReplay, Regressions) {
    replay(files_in(fs::path(TRANCHETTE_FUZZ_DIR) / "regressions"));
}

TEST(FuzzReplay, JsonTestSuite) {
    replay(tests::json_test_suite_files());
}

} // namespace
} // namespace tranchette::reliability
