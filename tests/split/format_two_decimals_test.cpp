#include "split/split_job.h"
#include "split/src/job/two_decimals.h"

#include <gtest/gtest.h>

namespace tranchette {
namespace {

struct RoundingCase {
    double x;
    const char* text;
};

TEST(FormatTwoDecimals, RoundsTheExactValueTiesToEvenAndKeepsOneDecimal) {
    const RoundingCase cases[] = {
        {3.125, "3.12"}, // an exact tie goes to the even neighbour
        {0.375, "0.38"}, // ... which is sometimes upwards
        {2.675, "2.67"}, // the double lies just below the tie
        {0.05, "0.05"},         {12.5, "12.5"}, {100.0, "100.0"},
        {25.0, "25.0"},         {0.0, "0.0"},   {100.0 / 3.0, "33.33"},
        {200.0 / 3.0, "66.67"}, {6.25, "6.25"}, {1.5, "1.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_two_decimals(c.x), c.text) << c.x;
        EXPECT_EQ(format_two_decimals(round_two_decimals(c.x)), c.text) << c.x;
    }
    EXPECT_EQ(round_two_decimals(100.0 / 3.0), 33.33);
    EXPECT_EQ(round_two_decimals(3.125), 3.12);
}

} // namespace
} // namespace tranchette
