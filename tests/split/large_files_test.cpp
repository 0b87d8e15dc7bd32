// Large segment files are formatted on several threads, each taking the next file when it is
// free, and committed in order: whichever thread formats a file, and however far one runs ahead
// of the others, every file must appear complete, under its own name, once.
#include "split/src/input/input_file.h"
#include "split/src/write/segment_pipeline.h"
#include "tests/reference/split_oracle.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <utility>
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

// Whichever thread asks for the plan that fails with an exception (the helpers ask for most of
// them once they run), the exception reaches the thread that writes the segments, and every
// file not yet in place is removed.
std::vector<std::pair<std::size_t, int>> threads_and_failing_plans() {
    std::vector<std::pair<std::size_t, int>> cases;
    for (const std::size_t threads : {1, 2, 8}) {
        for (int failing = 1; failing <= 8; ++failing) {
            cases.emplace_back(threads, failing);
        }
    }
    return cases;
}

TEST(LargeFiles, AnExceptionWhilePlanningReachesTheWritingThread) {
    TempDir dir;
    const std::string entry = R"({"text":")" + std::string(1200000, 'x') + R"("})";
    std::string text = "[" + entry;
    for (int k = 1; k < 12; ++k) {
        text += "," + entry;
    }
    write_file(dir / "in.json", text + "]");
    InputFile input;
    ASSERT_FALSE(input.open(dir / "in.json"));
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directory(out);

    for (const auto& [threads, failing] : threads_and_failing_plans()) {
        SCOPED_TRACE(std::to_string(threads) + " threads, plan " + std::to_string(failing));
        int planned = 0;
        const SegmentSteps next = [&]() -> std::optional<SegmentStep> {
            if (++planned == failing) {
                throw std::bad_alloc();
            }
            const std::size_t begin =
                1 + static_cast<std::size_t>(planned - 1) * (entry.size() + 1);
            return SegmentPlan{out / ("part-" + std::to_string(planned) + ".json"),
                               SegmentData{input.text(), std::nullopt,
                                           Span{begin, begin + entry.size()}, std::nullopt,
                                           &input}};
        };
        WriteBuffer buffer(1 << 20);
        const WritingContext context{input, buffer, nullptr, nullptr, threads};
        int written = 0;
        EXPECT_THROW(write_segments(context, next, [&] { ++written; }), std::bad_alloc);
        std::size_t left = 0;
        for (const auto& file : std::filesystem::directory_iterator(out)) {
            EXPECT_TRUE(file.path().filename().string().starts_with("part-")) << file.path();
            ++left;
        }
        EXPECT_EQ(left, static_cast<std::size_t>(written));
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
    }
}

} // namespace
} // namespace tranchette::tests
