// The writers read long spans of the input piece by piece, copied into a buffer or in place:
// either way the pieces cover the span exactly, each knows the byte after it, and what lies a
// window behind the reader leaves its memory (so does the whole span once it is through). A run
// that crosses release windows is written exactly, as pretty JSON and as JSON Lines.
#include "split/src/input/input_file.h"
#include "split/src/input/input_file_pieces.h"
#include "split/src/write/write_buffer.h"
#include "tests/reference/split_oracle.h"
#include "tests/support/job_run.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tranchette::tests {
namespace {

constexpr std::size_t piece_size = WriteBuffer::input_piece_size;

// `size` bytes that differ from one piece to the next, so a piece read from the wrong place shows.
std::string varied_text(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    }
    return text;
}

TEST(InputFilePieces, CoverTheSpanEachWithTheByteAfterIt) {
    TempDir dir;
    const std::string text = varied_text(3 * piece_size + 17);
    write_file(dir.path() / "in.txt", text);
    InputFile input;
    ASSERT_EQ(input.open(dir.path() / "in.txt"), std::nullopt);
    struct Span {
        std::size_t begin, end;
    };
    std::string buffer(piece_size + 1, '\0');
    for (char* const copy_into : {buffer.data(), static_cast<char*>(nullptr)}) {
        for (const Span span : {Span{0, text.size()}, Span{5, text.size() - 3},
                                Span{9, 9 + piece_size}, Span{1, 2 * piece_size + 1}, Span{4, 4}}) {
            std::string read;
            InputPieces pieces(input, span.begin, span.end, copy_into, piece_size);
            while (const std::optional<InputPiece> piece = pieces.next()) {
                EXPECT_LE(piece->size, piece_size);
                read.append(piece->bytes, piece->size);
                const std::size_t end = span.begin + read.size();
                const int after = end < span.end ? static_cast<unsigned char>(text[end]) : -1;
                EXPECT_EQ(piece->next_byte, after) << "piece to " << end;
                if (copy_into == nullptr) {
                    EXPECT_EQ(piece->bytes + piece->size, input.text().data() + end);
                }
            }
            EXPECT_EQ(read, text.substr(span.begin, span.end - span.begin))
                << span.begin << " to " << span.end << (copy_into ? ", copied" : ", in place");
            EXPECT_FALSE(pieces.next().has_value());
        }
    }
}

#ifdef __linux__
// Resident kilobytes of the mapping that holds `address` (its "Rss:" line in /proc/self/smaps).
std::size_t resident_kib(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool in_it = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            in_it = from <= at && at < to;
        } else if (in_it && line.starts_with("Rss:")) {
            return std::stoul(line.substr(4));
        }
    }
    return 0;
}

TEST(InputFilePieces, LetGoOfWhatLiesAWindowBehindAndOfTheWholeSpanOnceThrough) {
    TempDir dir;
    const std::string text = varied_text(4 * passed_text_window + 4096 * 3 + 5);
    write_file(dir.path() / "in.txt", text);
    InputFile input;
    ASSERT_EQ(input.open(dir.path() / "in.txt"), std::nullopt);
    // A window behind, the piece being read, and what the system maps ahead of it at a fault:
    // it may cache a file in pieces of up to 2 MiB and map a whole piece at once.
    constexpr std::size_t cached_piece = std::size_t{2} << 20;
    const std::size_t most_kib = (passed_text_window + 2 * cached_piece + 2 * piece_size) / 1024;
    std::size_t peak_kib = 0;
    std::uint64_t sum = 0;
    // In place: the pages read are the mapping's.
    InputPieces pieces(input, 3, text.size(), nullptr, piece_size);
    while (const std::optional<InputPiece> piece = pieces.next()) {
        for (std::size_t at = 0; at < piece->size; at += 512) {
            sum += static_cast<unsigned char>(piece->bytes[at]); // reads every page
        }
        peak_kib = std::max(peak_kib, resident_kib(input.text().data()));
    }
    EXPECT_GT(sum, 0u);
    EXPECT_GT(peak_kib, 0u);
    EXPECT_LE(peak_kib, most_kib);
    // The rest goes; what stays is the span's partial first page, and at most the few pages a
    // fault mapped beside it (the system maps up to 64 KiB around a fault; once, under
    // ThreadSanitizer on a busy machine, 12 KiB stayed). Nothing released would leave 32 MiB.
    EXPECT_LE(resident_kib(input.text().data()), 64u);
}
#endif

// A top-level array of `count` pretty records with texts of `text_size` bytes, and the same
// records as JSON Lines.
struct ArrayAndLines {
    std::string array = "[\n";
    std::string lines;
};
ArrayAndLines records_array(int count, std::size_t text_size) {
    ArrayAndLines made;
    const std::string text = varied_text(text_size);
    for (int k = 0; k < count; ++k) {
        made.array += k > 0 ? ",\n    {\n" : "    {\n";
        made.array += "        \"id\": " + std::to_string(k) + ",\n        \"text\": \"" + text +
                      "\\/\"\n    }";
        made.lines += "{\"id\":" + std::to_string(k) + ",\"text\":\"" + text + "/\"}\n";
    }
    made.array += "\n]\n";
    return made;
}

TEST(MappedRuns, ARunAcrossReleaseWindowsIsWrittenExactlyAsJsonLines) {
    TempDir dir;
    // About 2.5 windows in one file, entries not aligned on pieces or pages.
    const ArrayAndLines made = records_array(20500, 1000);
    ASSERT_GT(made.array.size(), 2 * passed_text_window);
    write_file(dir.path() / "in.json", made.array);
    std::filesystem::create_directory(dir.path() / "out");
    for (const unsigned jobs : {1u, 4u}) {
        SplitOptions options;
        options.path = "";
        options.format = SplitOptions::Format::json_lines;
        options.jobs = jobs;
        const JobRun run = run_split(dir.path() / "in.json", dir.path() / "out", 100000, options);
        EXPECT_FALSE(run.outcome.exception_Occured) << jobs << " threads";
        EXPECT_EQ(read_file(dir.path() / "out" / "in_segment_1.jsonl"), made.lines)
            << jobs << " threads";
    }
}

TEST(MappedRuns, ARunAcrossReleaseWindowsIsWrittenExactlyAsJson) {
    TempDir dir;
    std::string document = R"({"@odata.context":"c","value":[)";
    const std::string text = varied_text(900);
    for (int k = 0; k < 20000; ++k) {
        document += (k > 0 ? ",\n {\"id\": " : "{\"id\": ") + std::to_string(k) + ", \"text\":\"" +
                    text + "\\/\"}";
    }
    document += "]}";
    ASSERT_GT(document.size(), 2 * passed_text_window);
    const auto result = fuzzing::check_split(document, 15000, dir.path());
    EXPECT_EQ(result.verdict, fuzzing::CheckVerdict::held) << result.violation;
    EXPECT_TRUE(result.job_succeeded);
}

} // namespace
} // namespace tranchette::tests
