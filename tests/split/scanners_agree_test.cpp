// The document is scanned twice over only when the fast scan (64 bytes at a time) turns it
// down; the byte-by-byte scan then names the fault. The two must agree on every document: a
// document the fast scan accepts must be valid with the very same index, and one it turns down
// must be one the exact scan refuses too, or the job would do the slow scan for nothing.
#include "split/src/scan/exact/exact_scan.h"
#include "split/src/scan/fast/block_classifier.h"
#include "split/src/scan/fast/fast_scan.h"
#include "split/src/scan/path/array_at_path.h"
#include "tests/split/instruction_sets.h"
#include "tests/split/long_document.h"
#include "tests/support/json_test_suite.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tranchette::tests {
namespace {

auto comparable(const Span& span) {
    return std::tuple(span.begin, span.end);
}

auto comparable(const MediaElement& element) {
    return std::tuple(element.problem, element.problem_offset, comparable(element.element),
                      comparable(element.media), element.media_count, element.first_run);
}

template <typename T> auto comparable(const std::vector<T>& items) {
    std::vector<decltype(comparable(items.front()))> result;
    for (const T& item : items) {
        result.push_back(comparable(item));
    }
    return result;
}

// Checks that the fast scan of `text` agrees with the exact one's `exact` index and `error`.
void expect_fast_scan_agrees(const std::string& text, std::int64_t segment_size,
                             const CollectionIndex& exact, const JobResult& error,
                             const std::string& label) {
    CollectionIndex fast;
    bool valid = false;
    EXPECT_FALSE(index_collection_fast(text, segment_size, fast, {}, valid)) << label;
    EXPECT_EQ(valid, !error) << label << (error ? " exact: " + error->message : "");
    if (valid && !error) {
        EXPECT_EQ(fast.odata_context.has_value(), exact.odata_context.has_value()) << label;
        if (fast.odata_context && exact.odata_context) {
            EXPECT_EQ(comparable(*fast.odata_context), comparable(*exact.odata_context)) << label;
        }
        EXPECT_EQ(std::tuple(fast.value_present, fast.value_count, fast.first_has_media,
                             fast.first_media_count, fast.max_depth),
                  std::tuple(exact.value_present, exact.value_count, exact.first_has_media,
                             exact.first_media_count, exact.max_depth))
            << label;
        EXPECT_EQ(comparable(fast.record_runs), comparable(exact.record_runs)) << label;
        EXPECT_EQ(comparable(fast.media_elements), comparable(exact.media_elements)) << label;
        EXPECT_EQ(comparable(fast.media_runs), comparable(exact.media_runs)) << label;
    }
}

// Scans `text` both ways, the fast one with each instruction set the machine has, and checks
// that they agree; true when the document is valid.
bool expect_scans_agree(const std::string& text, std::int64_t segment_size,
                        const std::string& label) {
    CollectionIndex exact;
    const JobResult error = index_collection_exact(text, segment_size, exact);
    static const std::vector<InstructionSet> sets = instruction_sets_here();
    for (const InstructionSet set : sets) {
        const InstructionSetLimit limit(set);
        expect_fast_scan_agrees(text, segment_size, exact, error, label + ", " + name_of(set));
    }
    return !error;
}

std::string collection_around(const std::string& content) {
    return R"({"@odata.context":"c","value":[{"v":)" + content + R"(},{"v":0}]})";
}

TEST(ScannersAgree, OnTheJsonTestSuiteAloneAndInsideACollection) {
    for (const auto& file : json_test_suite_files()) {
        const std::string content = read_file(file);
        const std::string name = file.filename().string();
        expect_scans_agree(content, 1, name);
        expect_scans_agree(collection_around(content), 1, name + " in a collection");
    }
}

// Escapes, quotes and the bytes after them where the scan's 64-byte blocks and 64 KiB chunks
// meet, found by sliding a short piece across the boundary.
TEST(ScannersAgree, WhereBlocksAndChunksMeet) {
    const std::vector<std::string> pieces = {
        R"("a\"b")",
        R"("a\\"b")",
        R"("a\\\"b")",
        R"("\\\\")",
        R"("\\\\\\\\\"")",
        R"("\u00e9\n")",
        R"("\u00e")",
        R"("\x")",
        R"("\/")",
        R"("é")",
        "\"\xC3\"",
        "\"\xE2\x82\xAC\"",
        "\"a\x1F\"",
        "\"a\tb\"",
        "1{",
        "-0.5e+7]",
        "truefalse",
        "nul",
        "[1,]",
        R"({"a":1,})",
        "[]]",
        R"({"a" 1})",
        "1 2",
        "\"a\"\"b\"",
        "[\\\"a\"]",
        "0x1",
        "01",
        "[[[[[[]]]]]]",
        // Members of the element after "w", whose names the index looks at.
        R"(1,"Media":[1,2])",
        R"(1,"Me\u0064ia":[3])",
        R"(1,"Media":{})",
        "1,\"" + std::string(100, 'n') + "\":2",
        // Numbers longer than what is read after a chunk.
        std::string(100, '7'),
        "-1." + std::string(80, '0') + "e5",
        "1." + std::string(80, '0'),
        std::string(100, '7') + "x",
        R"(1,"Media":[)" + std::string(100, '7') + "]",
    };
    for (const std::size_t boundary : {std::size_t{128}, classified_chunk_size}) {
        for (const std::string& piece : pieces) {
            for (std::size_t before = 1; before < std::min<std::size_t>(piece.size(), 24) + 2;
                 ++before) {
                // A long string first, so that the piece starts `before` bytes ahead of the
                // boundary.
                const std::string head = R"({"@odata.context":"c","value":[{"v":")";
                const std::string tail = R"(","w":)";
                const std::string prefix =
                    head + std::string(boundary - before - head.size() - tail.size(), 'p') + tail;
                ASSERT_EQ(prefix.size() + before, boundary);
                // And a long string after, so that the blocks after the boundary are whole.
                const std::string text =
                    prefix + piece + R"(},{"v":")" + std::string(150, 's') + R"("}]})";
                expect_scans_agree(text, 1, piece + " at " + std::to_string(before));
            }
        }
    }
}

// Numbers of every shape and of every length up to twenty digits, valid and not, followed by
// bytes that may and may not end a number. Each is an entry
// of a media array, whose run ends where the number ends, so that a number measured one byte
// short or long shows in the index even when the document is valid.
TEST(ScannersAgree, OnNumbersOfEveryShapeAndLength) {
    std::vector<std::string> integers = {"0", "00", "01", "-", ""};
    for (std::size_t digits = 1; digits <= 20; ++digits) {
        integers.push_back(std::string(digits - 1, '9') + "1");
    }
    const std::vector<std::string> fractions = {"", ".", ".5", ".1234567890123", ".x"};
    const std::vector<std::string> exponents = {"", "e", "e5", "E+12", "e-0", "e+", "E-"};
    const std::vector<std::string> afters = {"", " ", ",2", "x", ".", "e", "-", "]", "0"};
    int valid = 0;
    for (const std::string sign : {"", "-"}) {
        for (const std::string& integer : integers) {
            for (const std::string& fraction : fractions) {
                for (const std::string& exponent : exponents) {
                    for (const std::string& after : afters) {
                        const std::string number = sign + integer + fraction + exponent + after;
                        const std::string text = R"({"@odata.context":"c","value":[{"Media":[)" +
                                                 number + R"(]},{"Media":[")" +
                                                 std::string(80, 's') + R"("]}]})";
                        valid += expect_scans_agree(text, 1, number) ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(valid, 1000);
}

// Small random changes of a collection that uses every part the index keeps.
TEST(ScannersAgree, OnRandomChangesOfACollection) {
    const std::string media = R"({"@odata.context":"https:\/\/x","value":[)"
                              R"({"Id":1,"Media":[{"u":"a\"b"},2,"\u00e9",[true,null]]},)"
                              R"({"Id":2,"Media":[], "Media":[1]},{"Id":3,"Media":"x"},)"
                              R"({"Id":4,"Me\u0064ia":[-1.5e3, 0, {"k":[[]]}]}]})";
    const std::string records = R"({"value":[{"a":"x\\y","b":[1,2,{"c":{}}]},7,"s",)"
                                R"({"d":false},[null]],"@odata.context":"ctx"})";
    const std::string alphabet = "{}[]:,\"\\ \n\tu0a-.eE+tfnlrs\x1F\xC3\xA9\x80";
    std::mt19937 random(20261215);
    int valid = 0;
    for (const std::string& document : {media, records}) {
        for (int round = 0; round < 4000; ++round) {
            std::string text = document;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int k = 0; k < changes; ++k) {
                const std::size_t at = random() % text.size();
                const char c = alphabet[random() % alphabet.size()];
                switch (random() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    text.erase(at, 1);
                    break;
                }
            }
            const std::int64_t segment_size = 1 + static_cast<std::int64_t>(random() % 3);
            valid += expect_scans_agree(text, segment_size, "change round " + std::to_string(round))
                         ? 1
                         : 0;
        }
    }
    EXPECT_GT(valid, 100); // the changes leave many documents valid, so indexes get compared
}

// A document of several chunks is classified on a second thread while the first walks it.
TEST(ScannersAgree, OnADocumentLongEnoughForTwoThreads) {
    const std::string valid = long_document(5 * classified_chunk_size);
    EXPECT_TRUE(expect_scans_agree(valid, 1000, "long document"));
    EXPECT_TRUE(expect_scans_agree("\xEF\xBB\xBF" + valid, 1000, "long document after a BOM"));

    std::mt19937 random(7);
    const std::string alphabet = "{}[]:,\"\\ \n\x01\x80";
    for (int round = 0; round < 40; ++round) {
        std::string text = valid;
        text[random() % text.size()] = alphabet[random() % alphabet.size()];
        expect_scans_agree(text, 1000, "long document, change round " + std::to_string(round));
    }
}

// Both threads read chunks through the reader, each chunk once. A chunk that cannot be read
// turns the document down, whichever thread read it, so that the caller scans the text itself;
// the scan neither hangs nor reports an error of its own.
TEST(ScannersAgree, ThroughAReaderBothThreadsCall) {
    const std::string text = long_document(9 * classified_chunk_size + 100);
    const std::size_t chunks = (text.size() + classified_chunk_size - 1) / classified_chunk_size;
    CollectionIndex exact;
    ASSERT_FALSE(index_collection_exact(text, 1000, exact));
    constexpr std::size_t none = ~std::size_t{0};
    for (const std::size_t failing :
         {none, std::size_t{0}, std::size_t{1}, std::size_t{5}, chunks - 1}) {
        const std::string label =
            failing == none ? "no failing chunk" : "chunk " + std::to_string(failing) + " fails";
        std::mutex mutex;
        std::map<std::size_t, int> reads; // by chunk
        const TextReader read = [&](std::size_t offset, char* into, std::size_t size) {
            const std::size_t chunk = offset / classified_chunk_size;
            {
                const std::lock_guard lock(mutex);
                ++reads[chunk];
            }
            std::memcpy(into, text.data() + offset, size);
            return chunk != failing;
        };
        CollectionIndex fast;
        bool valid = true;
        EXPECT_FALSE(index_collection_fast(text, 1000, fast, {}, valid, read)) << label;
        EXPECT_EQ(valid, failing == none) << label;
        for (const auto& [chunk, count] : reads) {
            EXPECT_EQ(count, 1) << label << ", chunk " << chunk;
        }
        if (failing == none) {
            EXPECT_EQ(reads.size(), chunks) << label;
            EXPECT_EQ(comparable(fast.record_runs), comparable(exact.record_runs)) << label;
        }
    }
}

// The scan tells its caller what it is done with a window at a time (each release is a system
// call), and asks whether to stop far more often: a stop request is seen within a few chunks of
// reading, however slowly they come (a network share, a USB stick).
TEST(ScannersAgree, AStopIsSeenWithinAFewChunksOfReading) {
    const std::string text = long_document(4 * passed_text_window);
    // Stop asked once the reads are a good way into the first window (0: never).
    for (const std::size_t asked_at : {std::size_t{0}, 16 * passed_text_step + 1000}) {
        const std::string label = asked_at == 0 ? "no stop" : "stop";
        std::atomic<std::size_t> farthest{0};
        const TextReader read = [&](std::size_t offset, char* into, std::size_t size) {
            std::size_t seen = farthest.load();
            while (seen < offset + size && !farthest.compare_exchange_weak(seen, offset + size)) {
            }
            std::memcpy(into, text.data() + offset, size);
            return true;
        };
        std::vector<std::pair<std::size_t, std::size_t>> released;
        const PassedText passed = [&](std::size_t begin, std::size_t end) -> JobResult {
            if (begin != end) {
                released.emplace_back(begin, end);
            }
            if (asked_at != 0 && farthest.load() >= asked_at) {
                return JobError{"stopped"};
            }
            return std::nullopt;
        };
        CollectionIndex fast;
        bool valid = false;
        const JobResult stop = index_collection_fast(text, 1000, fast, passed, valid, read);
        if (asked_at == 0) {
            EXPECT_FALSE(stop) << label;
            EXPECT_TRUE(valid) << label;
            ASSERT_FALSE(released.empty()) << label;
            std::size_t next = 0;
            for (const auto& [begin, end] : released) {
                EXPECT_EQ(begin, next) << label;
                EXPECT_GE(end - begin, passed_text_window) << label;
                next = end;
            }
        } else {
            ASSERT_TRUE(stop) << label;
            EXPECT_EQ(stop->message, "stopped") << label;
            // The reads run a few chunks ahead of the walk, which asks between chunks.
            EXPECT_LT(farthest.load(), asked_at + 8 * classified_chunk_size) << label;
        }
    }
}

// A member the pointer follows, repeated in its object, is refused by the exact scan and
// turned down by the fast one alike; one off the path is not. Among them, names that begin in
// one chunk of the fast scan and end in the next, and names written with escapes.
TEST(ScannersAgree, OnRepeatedMembersAlongAPath) {
    // A filler string that puts the text after it at `at` when it begins at `from`. (Built by
    // appending: GCC 12 warns wrongly about "..." + std::string here.)
    const auto filler = [](std::size_t from, std::size_t at) {
        std::string text(at - from, 'x');
        text.front() = '"';
        text.back() = '"';
        return text;
    };
    const std::string before = R"({"a":[1,2,3],"f":)";
    const std::size_t boundary = classified_chunk_size;
    const struct {
        std::string document;
        std::string pointer;
        bool refused;
    } cases[] = {
        {R"({"a":[1,2,3,4],"a":[9]})", "/a", true},
        {R"({"d":{"a":[1]},"d":{}})", "/d/a", true},
        {R"({"d":{"a":[1],"a":[2]}})", "/d/a", true},
        {R"({"x":[{"b":[1],"b":[3]},{"b":[2]}]})", "/x/0/b", true},
        {R"({"x":[{"b":[1]},{"b":[2],"b":[3]}]})", "/x/0/b", false},
        {R"({"a":[1,2],"\u0061":[9]})", "/a", true},
        {R"({"a":[1,2],"\u0061b":[9],"ab":0})", "/a", false},
        {"{\"\xC3\xA9\":[1],\"\\u00e9\":[2]}", "/\xC3\xA9", true},
        {R"({"\ud83d\ude00":[1],"\ud83d":[2],"\ude00":[3]})", "/\xF0\x9F\x98\x80", false},
        {R"({"a":1,"a":[1]})", "/a", true},
        {R"({"a":{"x":1},"a":{"b":[1]}})", "/a/b", true},
        {R"({"":[1,2],"":[3]})", "/", true},
        {R"({"a":[1,{"a":2,"a":3}],"b":{"a":1,"a":2},"c":1,"c":2})", "/a", false},
        {before + filler(before.size(), boundary - 2) + R"(,"a":[4]})", "/a", true},
        {before + filler(before.size(), boundary - 4) + R"(,"\u0061":[4]})", "/a", true},
        {before + filler(before.size(), boundary - 2) + R"(,"b":[4]})", "/a", false},
    };
    for (const auto& c : cases) {
        const std::string label = c.document.substr(0, 60) + " at '" + c.pointer + "'";
        const auto scanned = [&](bool fast, ArrayAtPath& path, bool& valid) {
            EXPECT_FALSE(parse_json_pointer(c.pointer, path.pointer));
            CollectionIndex index;
            valid = true;
            return fast ? index_collection_fast(c.document, 2, index, {}, valid, {}, &path)
                        : index_collection_exact(c.document, 2, index, {}, &path);
        };
        ArrayAtPath exact;
        bool unused = true;
        const JobResult error = scanned(false, exact, unused);
        EXPECT_EQ(error.has_value(), c.refused) << label;
        if (error) {
            EXPECT_TRUE(error->message.starts_with("duplicate member '")) << error->message;
        }
        for (const InstructionSet set : instruction_sets_here()) {
            const InstructionSetLimit limit(set);
            ArrayAtPath fast;
            bool valid = false;
            EXPECT_FALSE(scanned(true, fast, valid)) << label;
            EXPECT_EQ(valid, !c.refused) << label << ", " << name_of(set);
            if (valid && !error) {
                EXPECT_EQ(std::tuple(fast.found, fast.count, fast.problem, fast.problem_at),
                          std::tuple(exact.found, exact.count, exact.problem, exact.problem_at))
                    << label;
                EXPECT_EQ(comparable(fast.runs), comparable(exact.runs)) << label;
            }
        }
    }
}

} // namespace
} // namespace tranchette::tests
