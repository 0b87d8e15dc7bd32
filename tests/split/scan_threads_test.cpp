// The fast scan on several threads: each chunk classified from the state its summary and those
// before it give, on whichever thread is free, must give the very index and validity the scan on
// one thread gives, wherever a chunk boundary falls in a token; so must the scan of a text that
// follows it as it is written.
#include "split/src/scan/fast/block_classifier.h"
#include "split/src/scan/fast/fast_scan.h"
#include "split/src/scan/path/array_at_path.h"
#include "split/src/scan/size/written_sizes.h"
#include "tests/split/instruction_sets.h"
#include "tests/split/long_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tranchette::tests {
namespace {

constexpr std::size_t small_chunk = 64;

auto comparable(const Span& span) {
    return std::tuple(span.begin, span.end);
}

auto comparable(const MediaElement& element) {
    return std::tuple(element.problem, element.problem_offset, comparable(element.element),
                      comparable(element.media), element.media_count, element.first_run);
}

auto comparable(const SizedRun& run) {
    return std::tuple(comparable(run.span), run.entries, run.bytes);
}

template <typename T> auto comparable(const std::vector<T>& items) {
    std::vector<decltype(comparable(items.front()))> result;
    for (const T& item : items) {
        result.push_back(comparable(item));
    }
    return result;
}

enum class Kind { collection, sized, lines };

// A text scanned as it is written, into a room larger than it whose bytes past those written are
// digits, which would lengthen a number, or follow the document, if the scan read them.
struct GrowingRoom {
    explicit GrowingRoom(const std::string& text) : text(text), room(text.size() + 300, '7') {}

    const std::string& text;
    std::string room;
    std::size_t written = 0;
    GrowingText growing{[this](std::size_t end) {
        end = std::min(end, text.size());
        if (end > written) {
            std::memcpy(room.data() + written, text.data() + written, end - written);
            written = end;
        }
        return end;
    }};
    TextReader read = [this](std::size_t offset, char* into, std::size_t count) {
        EXPECT_LE(offset + count, written) << "read before it was written";
        std::memcpy(into, room.data() + offset, count);
        return true;
    };
};

// Everything a fast scan of one kind gives, in a form that compares; with `growing`, of the text
// as it is written.
auto scan(const std::string& text, Kind kind, const FastScanThreads& threads,
          bool growing = false) {
    CollectionIndex index;
    ArrayAtPath at_path;
    at_path.lines = kind == Kind::lines;
    RunSizing sizing;
    sizing.max_bytes = 150;
    sizing.max_entries = 3;
    bool valid = false;
    GrowingRoom room(text);
    const JobResult stop = index_collection_fast(
        growing ? std::string_view(room.room) : std::string_view(text), 2, index, {}, valid,
        growing ? room.read : TextReader{}, kind == Kind::lines ? &at_path : nullptr,
        kind == Kind::sized ? &sizing : nullptr, threads, growing ? &room.growing : nullptr);
    EXPECT_FALSE(stop);
    return std::tuple(
        valid,
        std::tuple(index.odata_context.has_value(),
                   index.odata_context ? comparable(*index.odata_context)
                                       : std::tuple(std::size_t{0}, std::size_t{0}),
                   index.value_present, index.value_count, index.first_has_media,
                   index.first_media_count, index.max_depth, comparable(index.record_runs),
                   comparable(index.media_elements), comparable(index.media_runs),
                   index.media_run_count),
        std::tuple(at_path.found, at_path.count, comparable(at_path.runs), at_path.problem),
        std::tuple(comparable(sizing.runs), sizing.cut_for_envelope, sizing.too_large.has_value()));
}

// `token` as the value of a member of records, or as lines of JSON Lines, with enough around it
// that the text crosses more than four small chunks.
std::string document_with(const std::string& token, Kind kind) {
    std::string text = kind == Kind::lines ? "" : R"({"@odata.context":"c","value":[)";
    for (int i = 0; i < 6; ++i) {
        const std::string record = R"({"Id":)" + std::to_string(i) + R"(,"t":)" + token +
                                   R"(,"pad":")" + std::string(5 + 7 * i, 'p') + "\"}";
        text += kind == Kind::lines ? record + "\n" : (i > 0 ? "," : "") + record;
    }
    return kind == Kind::lines ? text : text + "]}";
}

struct BoundaryCase {
    const char* name;
    std::string token;
    bool valid;
};

const std::vector<BoundaryCase>& boundary_cases() {
    static const std::vector<BoundaryCase> cases = {
        {"a plain string", R"("some plain text, with [punctuation] {inside}: \"q\"")", true},
        {"an escaped quote", R"("a\"b")", true},
        {"an escaped backslash", R"("\\")", true},
        {"three escaped backslashes", R"("x\\\\\\")", true},
        {"backslashes before an escaped quote", R"("\\\\\\\"q")", true},
        // Whole chunks of backslashes, starting escaped or not.
        {"a run of 130 backslashes", "\"" + std::string(130, '\\') + "\"", true},
        {"a run of 129 backslashes before a quote", "\"" + std::string(129, '\\') + "\"x\"", true},
        {"escapes of \\u", R"("\u00e9\u20AC\uD83D\uDE00")", true},
        {"an escaped slash", R"("a\/b\/")", true},
        {"two bytes of UTF-8", "\"\xC3\xA9\xC3\xA9\"", true},
        {"three bytes of UTF-8", "\"\xE2\x82\xAC\xE2\x82\xAC\"", true},
        {"four bytes of UTF-8", "\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"", true},
        {"a number", "-12345.678e+90", true},
        {"a number longer than the bytes read past its chunk", "-1" + std::string(150, '0'), true},
        {"a long number cut short", "1" + std::string(150, '0') + ".e", false},
        {"literals", "[true,false,null]", true},
        {"a member name with escapes", R"({"n\\\"ame\u0041":"v","\\":0})", true},
        {"nesting", "[[[]],{},[{}]]", true},
        {"a bad escape", R"("a\x")", false},
        {"a bad \\u escape", R"("\u12G4")", false},
        {"a control character", "\"a\x01z\"", false},
        {"two bytes of UTF-8 cut short", "\"\xC3(\"", false},
        {"three bytes of UTF-8 cut short", "\"\xE2\x82\"", false},
        {"four bytes of UTF-8 cut short", "\"\xF0\x9F\x98\"", false},
        {"a stray continuation byte", "\"a\x80\"", false},
        {"an overlong form", "\"\xC0\xAF\"", false},
        {"a backslash outside strings", R"(1\")", false},
        {"a number cut short", "-1.e", false},
        {"a word that is no literal", "trux", false},
    };
    return cases;
}

// Moves a chunk boundary across every byte of each case, k spaces before the text for k from 0
// to a chunk's size, and checks every way of scanning against the one thread of today.
void expect_same_scans(const std::string& name, const std::string& document, bool valid,
                       Kind kind) {
    for (std::size_t k = 0; k <= small_chunk; ++k) {
        const std::string text = std::string(k, ' ') + document;
        SCOPED_TRACE(name + ", " + std::to_string(k) + " spaces before");
        // What a scan gathers before it finds a fault depends on where its chunks end: the
        // index is compared with that of one thread on chunks of the same size.
        EXPECT_EQ(std::get<0>(scan(text, kind, {})), valid);
        const auto one = scan(text, kind, {.threads = 1, .chunk_size = small_chunk});
        EXPECT_EQ(std::get<0>(one), valid);
        for (const unsigned threads : {3u, 5u}) {
            EXPECT_EQ(scan(text, kind, {.threads = threads, .chunk_size = small_chunk}), one)
                << threads << " threads";
        }
        EXPECT_EQ(scan(text, kind, {.threads = 1, .chunk_size = small_chunk}, true), one)
            << "as it is written";
    }
}

TEST(ScanThreads, AChunkBoundaryAnywhereInATokenChangesNothing) {
    for (const Kind kind : {Kind::collection, Kind::sized, Kind::lines}) {
        for (const BoundaryCase& c : boundary_cases()) {
            expect_same_scans(std::string(c.name) + (kind == Kind::lines   ? " (JSON Lines)"
                                                     : kind == Kind::sized ? " (sized)"
                                                                           : ""),
                              document_with(c.token, kind), c.valid, kind);
        }
    }
}

// A text still being written is waited for wherever the scan looks ahead: a number longer than
// the first stretch it waits for (64 KiB) is measured whole, and a byte-order mark is looked for
// once it is there.
TEST(ScanThreads, ATextStillWrittenIsWaitedForWhereverItIsLookedAt) {
    std::string number(70001, '0');
    number.front() = '2';
    for (const std::string& text : {document_with(number, Kind::collection),
                                    "\xEF\xBB\xBF" + document_with("1", Kind::collection)}) {
        const auto sizes = [&text](bool growing) {
            CollectionIndex index;
            RunSizing sizing = sizing_by_count(2, 1, false);
            bool valid = false;
            GrowingRoom room(text);
            EXPECT_FALSE(index_collection_fast(
                growing ? std::string_view(room.room) : std::string_view(text), 2, index, {}, valid,
                growing ? room.read : TextReader{}, nullptr, &sizing,
                {.threads = 1, .chunk_size = small_chunk}, growing ? &room.growing : nullptr));
            EXPECT_TRUE(valid);
            return comparable(sizing.runs);
        };
        EXPECT_EQ(sizes(true), sizes(false)) << text.substr(0, 40);
    }
}

TEST(ScanThreads, AStringThatNeverEndsIsTurnedDown) {
    const std::string document = document_with(R"("a")", Kind::collection);
    expect_same_scans("unclosed", document.substr(0, document.size() - 2) + R"(,"a\"b )", false,
                      Kind::collection);
    expect_same_scans("unclosed after a backslash",
                      document.substr(0, document.size() - 2) + R"(,"ab\)", false,
                      Kind::collection);
}

// The summaries alone give each chunk the state classifying every chunk before it leaves: the
// same positions, chunk by chunk, for random runs of quotes, backslashes and the rest.
TEST(ScanThreads, SummariesGiveTheStateTheChunksBeforeLeave) {
    std::mt19937 random(35);
    // Pieces whose escapes are good, so that most chunks are valid and the comparison goes on
    // (a line feed or a bad escape inside a string ends it at its chunk).
    const std::vector<std::string> pieces = {"\"", "\\\"", "\\\\", "a", "1",        " ",      ",",
                                             ":",  "{",    "}",    "u", "\xC3\xA9", "\\u00e9"};
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        for (int round = 0; round < 2000; ++round) {
            // Chunks of one to three blocks: the first block of a chunk is summarized both ways.
            const std::size_t chunk_size = small_chunk * (1 + round % 3);
            const std::size_t size = 1 + random() % (chunk_size * 8);
            std::string text;
            while (text.size() < size) {
                text += pieces[random() % pieces.size()];
            }
            text.resize(size);
            text.append(chunk_lookahead, ' ');
            if (round % 2 == 0) {
                // A run of backslashes over whole blocks, and a quote after it.
                const std::size_t from = random() % size;
                const std::size_t to = std::min(size - 1, from + 64 + random() % 200);
                std::fill(text.begin() + static_cast<std::ptrdiff_t>(from),
                          text.begin() + static_cast<std::ptrdiff_t>(to), '\\');
                text[to] = '"';
            }
            SCOPED_TRACE(name_of(set) + ", round " + std::to_string(round));
            for (const bool lines : {false, true}) {
                BlockClassifier in_order({true, lines});
                BlockClassifier started({true, lines});
                ChunkStart start;
                std::vector<std::uint32_t> positions(chunk_size + 16), again(chunk_size + 16);
                for (std::size_t at = 0; at < size; at += chunk_size) {
                    const std::size_t chunk = std::min(chunk_size, size - at);
                    const std::size_t available = std::min(chunk + chunk_lookahead, size - at);
                    std::size_t count = 0, count_again = 0;
                    const bool valid = in_order.classify(text.data() + at, chunk, available,
                                                         positions.data(), count);
                    started.start_chunk(start);
                    ASSERT_EQ(started.classify(text.data() + at, chunk, available, again.data(),
                                               count_again),
                              valid)
                        << "chunk at " << at;
                    if (!valid) {
                        break;
                    }
                    ASSERT_EQ(count_again, count) << "chunk at " << at;
                    ASSERT_TRUE(
                        std::equal(positions.begin(), positions.begin() + count, again.begin()))
                        << "chunk at " << at;
                    start = next_chunk_start(start, summarize_chunk(text.data() + at, chunk));
                    started.start_chunk(start);
                    ASSERT_EQ(started.ended_cleanly(), in_order.ended_cleanly())
                        << "after chunk at " << at;
                }
            }
        }
    }
}

// A document of many full-sized chunks, and the same with a fault at a few places.
TEST(ScanThreads, EveryNumberOfThreadsGivesOneIndex) {
    const std::string valid = long_document(11 * classified_chunk_size);
    std::mt19937 random(8);
    std::vector<std::string> texts = {valid, "\xEF\xBB\xBF" + valid};
    for (const char fault : {'\x01', '\x80', '"', '\\'}) {
        std::string text = valid;
        text[random() % text.size()] = fault;
        texts.push_back(text);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i));
        const auto one = scan(texts[i], Kind::collection, {});
        if (i < 2) {
            EXPECT_TRUE(std::get<0>(one));
        }
        for (const unsigned threads : {2u, 3u, 8u}) {
            EXPECT_EQ(scan(texts[i], Kind::collection, {.threads = threads}), one)
                << threads << " threads";
        }
    }
}

// On eight threads too, each chunk is read once, and one that cannot be read turns the document
// down without a hang.
TEST(ScanThreads, AChunkThatCannotBeReadTurnsTheDocumentDown) {
    const std::string text = long_document(200 * small_chunk);
    const std::size_t chunks = (text.size() + small_chunk - 1) / small_chunk;
    constexpr std::size_t none = ~std::size_t{0};
    for (const std::size_t failing :
         {none, std::size_t{0}, std::size_t{1}, std::size_t{77}, chunks - 1}) {
        SCOPED_TRACE(failing == none ? "no failing chunk" : "chunk " + std::to_string(failing));
        std::mutex mutex;
        std::map<std::size_t, int> reads;
        const TextReader read = [&](std::size_t offset, char* into, std::size_t size) {
            const std::size_t chunk = offset / small_chunk;
            {
                const std::lock_guard lock(mutex);
                ++reads[chunk];
            }
            std::memcpy(into, text.data() + offset, size);
            return chunk != failing;
        };
        CollectionIndex index;
        bool valid = true;
        EXPECT_FALSE(index_collection_fast(text, 1000, index, {}, valid, read, nullptr, nullptr,
                                           {.threads = 8, .chunk_size = small_chunk}));
        EXPECT_EQ(valid, failing == none);
        for (const auto& [chunk, count] : reads) {
            EXPECT_EQ(count, 1) << "chunk " << chunk;
        }
        if (failing == none) {
            EXPECT_EQ(reads.size(), chunks);
        }
    }
}

} // namespace
} // namespace tranchette::tests
