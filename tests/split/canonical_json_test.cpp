// The reference reader that the engine's tests compare against must itself be right.
#include "tests/reference/canonical_json.h"
#include "tests/support/json_test_suite.h"
#include "tests/support/recording_reporter.h"

#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tranchette::tests {
namespace {

TEST(CanonicalJson, WritesOneCompactFormOfValidTexts) {
    const struct {
        std::string_view text;
        const char* canonical;
    } cases[] = {
        {" { \"b\" : 1 , \"a\" : [ true , false , null ] } \r\n",
         R"({"b":1,"a":[true,false,null]})"},
        {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {"[1E400,-0.0,123456789012345678901234567890,0.1e-2]",
         "[1E400,-0.0,123456789012345678901234567890,0.1e-2]"},
        {R"("a\/b\u0041\n\"\\\u00e9")", "\"a/bA\\u000a\\\"\\\\\xC3\xA9\""},
        {"\"\xC3\xA9\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\uD800\uD800x\uDC00")", R"("\ud800\ud800x\udc00")"},
        {R"("\u001F\u007f")", "\"\\u001f\x7F\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[[[{}]]]", "[[[{}]]]"},
        {"0", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonical_json(c.text), std::optional<std::string>(c.canonical)) << c.text;
    }
}

// Besides broken grammar, the cases cover a leading byte order mark and malformed UTF-8 inside
// strings: an overlong form (C0 AF), an encoded surrogate (ED A0 80), a code point above U+10FFFF
// (F4 90 80 80), a sequence cut short (E2 82) and a lone continuation byte (80).
TEST(CanonicalJson, RefusesInvalidTexts) {
    const std::string_view cases[] = {
        "",
        "  ",
        "{",
        "[1,]",
        "{\"a\"}",
        "{\"a\":1,}",
        "[01]",
        "[1.]",
        "[.1]",
        "[1e]",
        "[-]",
        "[+1]",
        "tru",
        "nul",
        "[1] x",
        "\"\\x\"",
        "\"\\u12\"",
        "\"a\nb\"",
        "\"abc",
        "{1:2}",
        "\xEF\xBB\xBF{}",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xE2\x82\"",
        "\"\x80\"",
        "[1 2]",
        "'a'",
    };
    for (const auto text : cases) {
        EXPECT_EQ(canonical_json(text), std::nullopt) << text;
    }
}

TEST(CanonicalJson, HandlesAnyDepthWithoutRecursion) {
    // A reader that called itself for each level would need 100000 nested frames and risk
    // overflowing the stack.
    const std::size_t depth = 100000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(canonical_json(deep), deep);
    // The same depth without the closing brackets must end in a refusal, which is found only at
    // the end of the text.
    EXPECT_EQ(canonical_json(std::string(depth, '[')), std::nullopt);
}

TEST(CanonicalJson, AcceptsEveryYesAndRefusesEveryNoOfJSONTestSuite) {
    for (const std::filesystem::path& file : json_test_suite_files()) {
        const std::string name = utf8(file.filename());
        SCOPED_TRACE(name);
        const std::string text = read_file(file);
        // The suite's file names carry the expected answer: y_ must be accepted, n_ must be
        // refused, and the rest are left to the reader.
        if (name.starts_with("y_")) {
            EXPECT_TRUE(canonical_json(text).has_value());
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(canonical_json(text).has_value());
        } else {
            (void)canonical_json(text); // either answer, but no crash
        }
    }
}

TEST(CanonicalJson, TreeFindsMembersInOrder) {
    const auto tree = parse_json(R"({"x":"a\/b","v":[1,{"k":null}],"x":2})");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->member_names(), (std::vector<std::string>{"x", "v", "x"}));
    EXPECT_EQ(tree->count("x"), 2u);
    ASSERT_NE(tree->find("x"), nullptr);
    // With "x" present twice, find returns the first one, whose text is held decoded: a\/b reads
    // as a/b.
    EXPECT_EQ(tree->find("x")->text, "a/b");
    EXPECT_EQ(tree->find("missing"), nullptr);
    ASSERT_NE(tree->find("v"), nullptr);
    // Asserted rather than expected, because the next line indexes the second element.
    ASSERT_EQ(tree->find("v")->elements.size(), 2u);
    EXPECT_EQ(canonical(tree->find("v")->elements[1]), R"({"k":null})");
}

TEST(RecordingReporter, KeepsCallsInOrderWithPythonLikePayloads) {
    RecordingReporter reporter;
    reporter.update_status("a");
    // The product prints as 33.33333333333333 and a whole number keeps its ".0", as Python writes
    // floats.
    reporter.post_event("-UPDATE_PROGRESS-", (1.0 / 3.0) * 100.0);
    reporter.post_event("-UPDATE_PROGRESS-", 100.0);
    reporter.update_status("b");
    EXPECT_EQ(reporter.calls,
              (std::vector<std::string>{"status:a", "event:-UPDATE_PROGRESS-:33.33333333333333",
                                        "event:-UPDATE_PROGRESS-:100.0", "status:b"}));
    EXPECT_EQ(reporter.statuses(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reporter.last_status(), "b");
    EXPECT_EQ(payload_text(0.1), "0.1");
}

} // namespace
} // namespace tranchette::tests
