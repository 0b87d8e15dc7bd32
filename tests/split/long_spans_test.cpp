// Runs longer than the writer's input piece are read from the file piece by piece; whatever
// lies where two pieces meet must be written exactly as if the run had been read whole.
#include "split/src/write/write_buffer.h"
#include "tests/reference/split_oracle.h"
#include "tests/split/instruction_sets.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

TEST(LongSpans, WhatLiesWherePiecesMeetIsWrittenAsIfReadWhole) {
    // Inside a string: escapes whose backslash may end a piece (the one of "\/" is dropped,
    // the others kept). Outside: white space, punctuation and numbers cut in two.
    const std::vector<std::string> inside = {R"(\/)",   R"(\\/)",    R"(\\\/)", R"(\")",
                                             R"(\\\\)", R"(\u00e9)", "é€"};
    const std::vector<std::string> outside = {"\",  \n\t \"y\" :  [ 1 ,  2.5e3 ] , \"z\":\"",
                                              "\",\"n\":[[{}],[]],\"m\":\""};
    const std::string head = R"({"@odata.context":"c","value":[{"x":")";
    TempDir work;
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        for (const bool in_string : {true, false}) {
            for (const std::string& piece : in_string ? inside : outside) {
                for (std::size_t before = 1; before <= piece.size() + 1; ++before) {
                    // The run starts at the first element's '{', 31 bytes in.
                    const std::size_t run_start = head.size() - 6;
                    const std::size_t filler =
                        WriteBuffer::input_piece_size - before - (head.size() - run_start);
                    const std::string document = head + std::string(filler, 'a') + piece +
                                                 std::string(300, 'b') + R"("},{"x":1}]})";
                    const auto result = fuzzing::check_split(document, 5, work.path());
                    EXPECT_EQ(result.verdict, fuzzing::CheckVerdict::held)
                        << piece << " at " << before << ", " << name_of(set) << ": "
                        << result.violation;
                    EXPECT_TRUE(result.job_succeeded)
                        << piece << " at " << before << ", " << name_of(set);
                }
            }
        }
    }
}

} // namespace
} // namespace tranchette::tests
