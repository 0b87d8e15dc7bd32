// The segment-size rule every front end applies to what the user typed: is_integer,
// to_segment_size, and the steps of the field's arrows.
#include "front/segment_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tranchette::front {
namespace {

// Two tables drive the checks: the first pairs a text with the number it must yield, or none, and
// the second pairs a text and a number of arrow steps with the value the field must land on. Each
// row runs as its own test and only passes text to free functions, so rows share no state and need
// no order. Together they pin that surrounding white space and one leading sign are accepted, that
// numbers beyond 64 bits clamp to the nearest limit, and that stepping gives a number even from
// text that is no integer.
constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();

struct SizeCase {
    const char* name;
    std::string text;                   ///< UTF-8, as a field or the command line holds it
    std::optional<std::int64_t> number; ///< what to_segment_size gives; none: not is_integer
};

class SegmentSizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SegmentSizeText, IsIntegerAndItsNumber) {
    const SizeCase& c = GetParam();
    // The expectation is derived from `number`, so a row cannot set the two functions apart: a
    // huge number counts as an integer although its value is clamped.
    EXPECT_EQ(is_integer(c.text), c.number.has_value());
    // Comparing the optionals keeps rejection apart from zero: "0" must give 0, while "" must give
    // nullopt.
    EXPECT_EQ(to_segment_size(c.text), c.number);
}

// "nul_inside" passes its length, 3, because a plain literal would stop at the NUL and leave the
// valid "1". "broken_utf8_around" splits its literal because a hex escape swallows every hex digit
// that follows it.
INSTANTIATE_TEST_SUITE_P(
    Table, SegmentSizeText,
    ::testing::Values(
        SizeCase{"digits", "5000000", 5000000}, SizeCase{"zero", "0", 0},
        SizeCase{"leading_zeros", "007", 7}, SizeCase{"many_leading_zeros", "000123", 123},
        SizeCase{"plus_sign", "+5", 5}, SizeCase{"minus_sign", "-5", -5},
        SizeCase{"spaces_around", " 250 ", 250}, SizeCase{"spaces_and_plus", " +250 ", 250},
        SizeCase{"tab_and_newline_around", "\t42\n", 42},
        SizeCase{"no_break_space_around", "\u00a012\u00a0", 12},
        SizeCase{"ideographic_space_around", "\u30007\u3000", 7},
        SizeCase{"em_space_and_line_separator", "\u20039\u2028", 9},
        SizeCase{"largest_64_bit", "9223372036854775807", max},
        SizeCase{"one_above_largest", "9223372036854775808", max},
        SizeCase{"huge_positive", "99999999999999999999999", max},
        SizeCase{"smallest_64_bit", "-9223372036854775808", min},
        SizeCase{"one_below_smallest", "-9223372036854775809", min},
        SizeCase{"huge_negative", "-99999999999999999999999", min},
        SizeCase{"empty", "", std::nullopt}, SizeCase{"spaces_only", "   ", std::nullopt},
        SizeCase{"no_break_space_only", "\u00a0", std::nullopt},
        SizeCase{"sign_only", "-", std::nullopt}, SizeCase{"two_signs", "+-5", std::nullopt},
        SizeCase{"decimal_point", "1.0", std::nullopt},
        SizeCase{"one_and_a_half", "1.5", std::nullopt}, SizeCase{"exponent", "1e3", std::nullopt},
        SizeCase{"trailing_letter", "12a", std::nullopt}, SizeCase{"letters", "abc", std::nullopt},
        SizeCase{"underscore_separator", "1_000", std::nullopt},
        SizeCase{"comma_separator", "1,000", std::nullopt},
        SizeCase{"space_inside", "1 000", std::nullopt},
        SizeCase{"sign_apart_from_digits", "- 5", std::nullopt},
        SizeCase{"hexadecimal", "0x10", std::nullopt},
        SizeCase{"arabic_indic_digits", "\u0663\u0664", std::nullopt},
        SizeCase{"fullwidth_digits", "\uff11\uff12", std::nullopt},
        SizeCase{"superscript_two", "\u00b2", std::nullopt},
        // A lone byte of a no-break space is not white space, nor anything else valid.
        SizeCase{"broken_utf8_around",
                 "\xa0"
                 "12",
                 std::nullopt},
        SizeCase{"nul_inside",
                 std::string("1\0"
                             "2",
                             3),
                 std::nullopt}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

struct StepCase {
    const char* name;
    std::string text;
    // Positive goes up, negative down.
    int steps;
    std::int64_t expected;
};

class SegmentSizeSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(SegmentSizeSteps, LandInTheList) {
    const StepCase& c = GetParam();
    EXPECT_EQ(stepped_segment_size(c.text, c.steps), c.expected);
}

// The rows hold results within 1000 to 999999. A number outside lands on the nearer end whatever
// the direction: 5000000 with -1 gives 999999, and -5 with -1 gives 1000. From 1003, ten down
// would be 993 and is held at 1000. Text that is no integer lands on 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, SegmentSizeSteps,
    ::testing::Values(
        StepCase{"up_inside", "2000", 1, 2001}, StepCase{"down_inside", "2000", -1, 1999},
        StepCase{"ten_up", "2000", 10, 2010}, StepCase{"up_with_spaces_around", " 2000 ", 1, 2001},
        StepCase{"up_at_the_last_value", "999999", 1, 999999},
        StepCase{"down_at_the_first_value", "1000", -1, 1000},
        StepCase{"down_from_5000000", "5000000", -1, 999999},
        StepCase{"up_from_5000000", "5000000", 1, 999999}, StepCase{"up_from_below", "5", 1, 1000},
        StepCase{"down_from_minus_five", "-5", -1, 1000},
        StepCase{"ten_down_near_the_first_value", "1003", -10, 1000},
        StepCase{"up_from_huge", "99999999999999999999", 1, 999999},
        StepCase{"up_from_letters", "abc", 1, 1000}, StepCase{"down_from_empty", "", -1, 1000}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tranchette::front
