// Large segment files are formatted on two threads, each taking the next file when it is free,
// and committed in order: whichever thread formats a file, and however far one runs ahead of
// the other, every file must appear complete, under its own name, once.
#include "split_oracle.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// Records whose text sizes cycle through `sizes`, so that runs of one, two or three records
// give files above and below the size worth a second thread, in changing order.
std::string document_of(const std::vector<std::size_t>& sizes, std::size_t count) {
    std::string text = R"({"@odata.context":"c","value":[)";
    for (std::size_t k = 0; k < count; ++k) {
        text += (k > 0 ? ",\n" : "") + std::string(R"({"id":)") + std::to_string(k) +
                R"(,"text":")" + std::string(sizes[k % sizes.size()], 'a' + k % 26) + "\"}";
    }
    return text + "]}";
}

TEST(LargeFiles, AppearInOrderWhicheverThreadFormatsThem) {
    const std::vector<std::vector<std::size_t>> cycles = {
        {1200000},                                    // every file large
        {600000, 40, 1200000, 8, 700000, 300000, 20}, // large and small mixed
        {8, 8, 8, 1500000, 8, 8, 8, 8, 8, 8},         // a few large among many small
    };
    TempDir work;
    for (const auto& sizes : cycles) {
        const std::string document = document_of(sizes, 21);
        for (std::int64_t segment_size = 1; segment_size <= 3; ++segment_size) {
            const auto result = fuzzing::check_split(document, segment_size, work.path());
            EXPECT_EQ(result.verdict, fuzzing::CheckVerdict::held)
                << sizes.size() << " sizes, " << segment_size << " a file: " << result.violation;
            EXPECT_TRUE(result.job_succeeded) << sizes.size() << " sizes, " << segment_size;
        }
    }
}

} // namespace
} // namespace tranchette::tests
