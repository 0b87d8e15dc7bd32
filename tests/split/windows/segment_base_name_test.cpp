// On Windows both "\" and "/" separate the components of the input path.
#include "split/src/folder/segment_name.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tranchette::tests {
namespace {

// Checks segment_base_name on path text alone, without touching the disk. Each case pairs an input
// path in UTF-8 with the base name expected, compared in UTF-8 too.
struct BaseNameCase {
    std::u8string_view input;
    std::u8string_view base;
};

// The last extension is dropped, so z.tar.json gives z.tar, while .json and ..json stay whole. A
// dot in a directory name, as in dir.d, plays no part.
const BaseNameCase base_name_cases[] = {
    {u8"C:\\data\\export.final.json", u8"export.final"},
    {u8"C:/data/x.json", u8"x"},
    {u8"C:\\data/sub\\y.json", u8"y"},
    {u8"C:/data\\sub/z.tar.json", u8"z.tar"},
    {u8"\\\\server\\share\\export.json", u8"export"},
    {u8"//server/share/export.json", u8"export"},
    {u8"relative\\data", u8"data"},
    {u8"C:\\data\\.json", u8".json"},
    {u8"C:/data\\..json", u8"..json"},
    {u8"C:\\dir.d\\file", u8"file"},
    {u8"C:\\données\\中文 😀.json", u8"中文 😀"},
};

class SegmentBaseNameOnWindows : public testing::TestWithParam<BaseNameCase> {};

TEST_P(SegmentBaseNameOnWindows, TakesTheTextAfterTheLastBackslashOrSlash) {
    const BaseNameCase& c = GetParam();
    const std::filesystem::path input{std::u8string(c.input)};
    EXPECT_EQ(segment_base_name(input).u8string(), c.base)
        << std::string(c.input.begin(), c.input.end());
}

// Without a name generator the cases are numbered, so the failure message prints the input path.
INSTANTIATE_TEST_SUITE_P(Windows, SegmentBaseNameOnWindows, testing::ValuesIn(base_name_cases));

} // namespace
} // namespace tranchette::tests
