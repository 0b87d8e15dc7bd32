// The command line's texts made without running the program: sizes, the reading line, the
// --name check and the input format a name gives.
#include "cli/base_name.h"
#include "cli/byte_size_text.h"
#include "cli/input_format.h"
#include "cli/progress_line.h"

#include <gtest/gtest.h>

namespace tranchette::cli {
namespace {

// Units step by 1000, not 1024, and the tenth is dropped once a unit reaches 100: 99'999'999 gives
// "99.9 MB", since rounding would show 100.0, and 350'900'000 gives "350 MB". TB is the last unit,
// so larger counts grow in front of it, up to UINT64_MAX.
TEST(ByteSizeText, ShowsTheLargestUnitCutToATenth) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1999, "1.9 kB"},
        {42'000'000, "42.0 MB"},
        {99'999'999, "99.9 MB"},
        {100'000'000, "100 MB"},
        {350'900'000, "350 MB"},
        {999'999'999, "999 MB"},
        {1'234'567'890, "1.2 GB"},
        {3'400'000'000'000, "3.4 TB"},
        {2'048'000'000'000'000, "2048 TB"},
        {UINT64_MAX, "18446744 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(byte_size_text(bytes), text) << bytes;
    }
}

TEST(ReadingLine, ShowsTheShareOfAFileOrWhatAPipeGave) {
    struct Case {
        ReadingFigures figures;
        std::string line;
    };
    // The share and the speed both come from the first figure: 504 of 1200 million is 42%, and 504
    // million over 1.44 seconds is 350 MB/s. Zero seconds leaves the speed out, and an empty file
    // is 100% read instead of a division by zero. Without a total there is no share, and equal
    // first and third figures drop the word "compressed".
    const std::vector<Case> cases = {
        {{504'000'000, 1'200'000'000, 3'400'000'000, 1.44},
         "Reading: 42% of 1.2 GB compressed, 3.4 GB of JSON, 350 MB/s"},
        // Cut, not rounded: not all of it yet.
        {{1'199'999'999, 1'200'000'000, 3'400'000'000, 0},
         "Reading: 99% of 1.2 GB compressed, "
         "3.4 GB of JSON"},
        {{1'200'000'000, 1'200'000'000, 3'400'000'000, 0},
         "Reading: 100% of 1.2 GB compressed, "
         "3.4 GB of JSON"},
        {{0, 0, 0, 0}, "Reading: 100% of 0 B"},
        {{1'200'000'000, std::nullopt, 1'200'000'000, 3.4}, "Reading: 1.2 GB, 352 MB/s"},
        {{1'200'000'000, std::nullopt, 5'000'000'000, 2},
         "Reading: 1.2 GB compressed, 5.0 GB of "
         "JSON, 600 MB/s"},
        {{512, std::nullopt, 512, 0}, "Reading: 512 B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reading_line(c.figures), c.line);
    }
}

// No value means the name is accepted, so "..." passes while "." and ".." do not. A message shows
// a line break as \n to stay on one line. A backslash is refused only on Windows, where it
// separates folders.
TEST(BaseNameFailure, RefusesWhatIsNotAFileName) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"export", std::nullopt},
        {"ex port.v2", std::nullopt},
        {"...", std::nullopt},
        {"", "--name '': a base name cannot be empty"},
        {".", "--name '.': a base name cannot be '.' or '..'"},
        {"..", "--name '..': a base name cannot be '.' or '..'"},
        {"a/b", "--name 'a/b': a base name is a file name without a folder, so it cannot hold "
                "'/'"},
        {"/", "--name '/': a base name is a file name without a folder, so it cannot hold '/'"},
        {"a\nb/", "--name 'a\\nb/': a base name is a file name without a folder, so it cannot "
                  "hold '/'"},
#ifdef _WIN32
        {"a\\b", "--name 'a\\b': a base name is a file name without a folder, so it cannot hold "
                 "'\\'"},
#else
        {"a\\b", std::nullopt},
#endif
    };
    for (const auto& [name, failure] : cases) {
        EXPECT_EQ(base_name_failure(name), failure) << name;
    }
}

// Letter case is ignored and one compression suffix at most is taken off: "events.jsonl.gz.gz"
// still ends in .gz after that and fails. The dot counts too, so "jsonl.gz", which leaves "jsonl",
// is no match.
TEST(NamedAsJsonLines, LooksBeforeOneCompressionSuffix) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"events.jsonl", true},      {"events.jsonl.gz", true}, {"x.ndjson.zst", true},
        {"X.NDJSON.ZST", true},      {"a.jsonl.xz", true},      {"a.JsonL.Bz2", true},
        {"export.json.gz", false},   {"events.gz", false},      {"events.jsonl.gz.gz", false},
        {"events.jsonl.zip", false}, {"dir.jsonl.gz/x", false}, {"-", false},
        {"jsonl.gz", false},         {"events.jsonlgz", false},
    };
    for (const auto& [name, lines] : cases) {
        EXPECT_EQ(named_as_json_lines(name), lines) << name;
    }
}

} // namespace
} // namespace tranchette::cli
