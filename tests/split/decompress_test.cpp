// The decoders of streamed input: the compression its first bytes show, the suffix its name
// carries, and the document decompress_input hands on, read in pieces of several sizes, or the
// one line it fails with.
#include "split/src/input/decompress.h"
#include "tests/support/compressed_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

using test::gzip_bytes;
using test::gzip_members;
using test::have_zstd;
using test::zstd_bytes;

// The quotes are part of the name: the expected messages start with this text as it stands, so
// what a test passes as the name must already look the way a user is to read it.
const std::string input_name = "'export.json.gz'";

// An OData collection of `records` small elements, none alike.
std::string document_text(std::size_t records) {
    std::string text = R"({"@odata.context":"$metadata#Items","value":[)";
    for (std::size_t k = 0; k < records; ++k) {
        text += k == 0 ? R"({"id":)" : R"(,{"id":)";
        // The ids jump about rather than count up: k = 1 gives 7919 and k = 13 gives 102947 -
        // 100003 = 2944. They repeat after 100003 records, which the test with 150000 records
        // passes, so it is the counter in the name that keeps every element different.
        text += std::to_string(k * 7919 % 100003);
        text += R"(,"name":"item )";
        text += std::to_string(k);
        text += "\"}";
    }
    return text + "]}";
}

// What one call of decompress_input did, as seen from its two callbacks. The flags start false and
// stay true once set, so a single bad call among many shows at the end. On failure the document
// still holds what was handed over before the error.
struct DecoderRun {
    std::string document;
    std::optional<std::string> error;
    DecompressedCount count;
    std::size_t largest_ask = 0;   // the most bytes asked of ReadInput at once
    std::size_t largest_piece = 0; // the most bytes given to TakeDocument at once
    bool count_behind = false;     // a piece given before count said it was
    bool piece_changed = false;    // a piece changed within the calls it is to stay for
};

// Decompresses `input` given by ReadInput `piece` bytes at a time at most.
DecoderRun run_decoder(Compression kind, std::string_view input, std::size_t piece,
                       const std::string& name = input_name) {
    DecoderRun run;
    run.count = DecompressedCount{99, 99}; // decompress_input counts from 0
    // The view `input` is the function's own copy and shrinks with each call, so it is always what
    // is left to read. Once it is empty the callback gives 0 bytes and no error, which is how the
    // decoder learns that the input has ended.
    const ReadInput read = [&](char* into, std::size_t size, std::size_t& got) -> JobResult {
        run.largest_ask = std::max(run.largest_ask, size);
        // The smallest of what is asked, the piece size and what is left: asked for 262144 bytes
        // with pieces of 7 and 3 bytes left, it gives 3.
        got = std::min({size, piece, input.size()});
        std::copy_n(input.data(), got, into);
        input.remove_prefix(got);
        return std::nullopt;
    };
    // The pieces given last, with where they are in the document.
    std::deque<std::pair<std::string_view, std::size_t>> kept;
    // The order of steps matters here: the earlier pieces are checked first, the new one is noted
    // with its offset while the document does not hold it yet, and only then is it appended.
    const TakeDocument take = [&](std::string_view bytes) -> JobResult {
        // The kept views point at the decoder's own memory, while run.document holds a copy made
        // when each piece arrived. A difference between the two means the decoder has written over
        // a piece too early.
        for (const auto& [piece, at] : kept) {
            run.piece_changed = run.piece_changed || piece != run.document.substr(at, piece.size());
        }
        kept.emplace_back(bytes, run.document.size());
        // Dropping the oldest only when there are more than decompressed_pieces_kept means each
        // piece is compared in that many calls after its own, and no longer: after that the
        // decoder may reuse the memory, and the view must not be read.
        if (kept.size() > decompressed_pieces_kept) {
            kept.pop_front();
        }
        run.largest_piece = std::max(run.largest_piece, bytes.size());
        run.document += bytes;
        // This compares after appending, so the decoder must add a piece to count.decompressed
        // before it hands the piece on. A count that runs ahead sets the flag too.
        run.count_behind = run.count_behind || run.count.decompressed != run.document.size();
        return std::nullopt;
    };
    if (JobResult error = decompress_input(kind, read, take, name, run.count)) {
        run.error = error->message;
    }
    return run;
}

// Keeps the first `size` bytes. The size must not exceed the length, or resize would pad with zero
// bytes instead of cutting.
std::string cut(std::string bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Inverts the bits of one byte that are set in `mask`, leaving the length alone; `at` must lie
// within the bytes.
std::string flipped(std::string bytes, std::size_t at, unsigned char mask) {
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

TEST(CompressionOf, TellsEachKindByItsFirstBytes) {
    using namespace std::string_view_literals;
    // The literals carry the sv suffix because several hold a zero byte, at which a plain C string
    // would end. The cases sit on both sides of each limit: a first byte of 0x50 to 0x5f opens a
    // zstd skippable frame, so 0x4f and 0x60 do not; bzip2 takes the digits 1 to 9, so '0' and
    // ':', their neighbours in ASCII, do not. A signature one byte short counts as no compression.
    const std::vector<std::pair<std::string_view, Compression>> cases = {
        {"\x1f\x8b\x08\x00"sv, Compression::gzip},
        {"\x1f\x8b"sv, Compression::gzip},
        {"\x1f"sv, Compression::none},
        {"\x1f\x8c"sv, Compression::none},
        {"\x28\xb5\x2f\xfd\x00"sv, Compression::zstd},
        {"\x28\xb5\x2f"sv, Compression::none},
        {"\x50\x2a\x4d\x18"sv, Compression::zstd},
        {"\x5f\x2a\x4d\x18\x00"sv, Compression::zstd},
        {"\x4f\x2a\x4d\x18"sv, Compression::none},
        {"\x60\x2a\x4d\x18"sv, Compression::none},
        {"\x50\x2a\x4d"sv, Compression::none},
        {"\xfd\x37\x7a\x58\x5a\x00"sv, Compression::xz},
        {"\xfd\x37\x7a\x58\x5a"sv, Compression::none},
        {"\xfd\x37\x7a\x58\x5a\x01"sv, Compression::none},
        {"BZh1"sv, Compression::bzip2},
        {"BZh9x"sv, Compression::bzip2},
        {"BZh0"sv, Compression::none},
        {"BZh:"sv, Compression::none},
        {"BZh"sv, Compression::none},
        {"{\"value\":[]}"sv, Compression::none},
        {""sv, Compression::none},
    };
    for (const auto& [bytes, kind] : cases) {
        EXPECT_EQ(compression_of(bytes), kind) << testing::PrintToString(std::string(bytes));
    }
}

// The suffix comes back in lower case whatever the name's case. It must be the whole ending, so
// "a.tgz" and "a.gzip" have none, and something must stand before it, so ".gz" alone has none
// either.
TEST(CompressionSuffix, NamesTheCompressedSuffixInAnyCase) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"export.json.gz", ".gz"},
        {"EXPORT.JSON.GZ", ".gz"},
        {"a.Zst", ".zst"},
        {"a.json.xz", ".xz"},
        {"a.json.BZ2", ".bz2"},
        {"a.json", ""},
        {"a.tgz", ""},
        {"a.gz.json", ""},
        {"a.gzip", ""},
        {".gz", ""},
        {"", ""},
        {"a.zstd", ""},
    };
    for (const auto& [name, suffix] : cases) {
        EXPECT_EQ(compression_suffix(name), suffix) << name;
    }
}

// One input and all that is expected of decoding it. Document and error are independent: data
// damaged or cut late gives both the text and an error.
struct DecodeCase {
    std::string name;
    Compression kind;
    std::string input;
    std::string document; // what `take` gets, also before an error
    std::string error;    // empty: none
};

std::vector<DecodeCase> decode_cases() {
    const std::string text = document_text(300);
    // The cut falls at a byte, not at the end of a record, since the decoders know nothing of
    // JSON. Two halves compressed apart must join into the whole text again.
    const std::string half = text.substr(0, text.size() / 2);
    const std::string gzip = gzip_bytes(text);
    const std::string gzip_half = gzip_bytes(half);
    const std::string empty_member = gzip_bytes("");
    // The number is the count of compressed bytes read, over all members or frames, so for an
    // input cut short it equals the length of what was left.
    const auto ends_early = [](const char* format, std::size_t read) {
        return input_name + ": the " + format + " data ends early, after " + std::to_string(read) +
               " compressed bytes";
    };
    // The position counts from 0 over the whole input, not within the current member or frame.
    const auto damaged = [](const char* format, std::size_t at, const std::string& reason) {
        return input_name + ": the " + format + " data is damaged at compressed byte " +
               std::to_string(at) + ": " + reason;
    };
    // Even a single zero byte after a member is refused. A letter fails at its own position, but a
    // 0x1f could start another member, so there the fault lies one byte further on.
    const std::string not_a_member = "what follows a gzip member is not another one";
    // The gzip header takes 10 bytes, so byte 10 opens the deflate data; its bits 1 and 2 are the
    // block type, and mask 0x02 turns type 2 into the invalid 3. The trailer is four bytes of
    // check and four of length. A wrong check is found once its last byte is in, hence size - 5
    // for a flip at size - 8. By then the text has been handed on, so those cases expect both text
    // and error.
    std::vector<DecodeCase> cases = {
        {"plain", Compression::none, text, text, ""},
        {"plain, empty", Compression::none, "", "", ""},
        {"one gzip member", Compression::gzip, gzip, text, ""},
        {"gzip members of 1000 bytes", Compression::gzip, gzip_members(text, 1000), text, ""},
        {"gzip members of 0 bytes among others", Compression::gzip,
         empty_member + gzip_members(text, 2500) + empty_member + empty_member, text, ""},
        {"one gzip member of 0 bytes", Compression::gzip, empty_member, "", ""},
        {"gzip, the deflate data's block type flipped", Compression::gzip, flipped(gzip, 10, 0x02),
         "", damaged("gzip", 10, "invalid block type")},
        {"gzip, the text's check flipped", Compression::gzip, flipped(gzip, gzip.size() - 8, 0x01),
         text, damaged("gzip", gzip.size() - 5, "incorrect data check")},
        {"gzip, the length flipped", Compression::gzip, flipped(gzip, gzip.size() - 1, 0x80), text,
         damaged("gzip", gzip.size() - 1, "incorrect length check")},
        {"gzip, empty", Compression::gzip, "", "", ends_early("gzip", 0)},
        {"gzip cut in its header", Compression::gzip, cut(gzip, 5), "", ends_early("gzip", 5)},
        {"gzip cut after its header", Compression::gzip, cut(gzip, 10), "", ends_early("gzip", 10)},
        {"gzip cut before its trailer", Compression::gzip, cut(gzip, gzip.size() - 8), text,
         ends_early("gzip", gzip.size() - 8)},
        {"gzip cut one byte short", Compression::gzip, cut(gzip, gzip.size() - 1), text,
         ends_early("gzip", gzip.size() - 1)},
        {"gzip cut after a member's first byte", Compression::gzip, gzip_half + cut(gzip, 1), half,
         ends_early("gzip", gzip_half.size() + 1)},
        {"gzip cut where a member ends", Compression::gzip, gzip_half, half, ""},
        {"gzip and a letter after it", Compression::gzip, gzip + "x", text,
         damaged("gzip", gzip.size(), not_a_member)},
        {"gzip and half a magic number after it", Compression::gzip,
         gzip + "\x1f"
                "x",
         text, damaged("gzip", gzip.size() + 1, not_a_member)},
        {"gzip and a zero after it", Compression::gzip, gzip + std::string(1, '\0'), text,
         damaged("gzip", gzip.size(), not_a_member)},
        {"xz", Compression::xz, "\xfd\x37\x7a\x58\x5a", "",
         input_name + " is xz-compressed; decompress it first (xz -d)"},
        {"bzip2", Compression::bzip2, "BZh9", "",
         input_name + " is bzip2-compressed; decompress it first (bzip2 -d)"},
    };
    // Without zstd there is nothing to make frames with, so the one case left gives the bare magic
    // number and expects the refusal.
    if (!have_zstd()) {
        cases.push_back({"zstd", Compression::zstd, "\x28\xb5\x2f\xfd", "",
                         input_name + " is zstd-compressed, which this build does not read; "
                                      "decompress it first (zstd -d)"});
        return cases;
    }
    const std::string zstd = zstd_bytes(text);
    // A skippable frame is a magic number, a length of 2 in four little-endian bytes, and two
    // bytes of content. The size of 10 is given because the zeros would end a C string, and the
    // literal is split because "ab" would be read as part of the hex escape before it.
    const std::string skippable("\x5a\x2a\x4d\x18\x02\x00\x00\x00"
                                "ab",
                                10);
    // A frame header asking for a window of 2^28 bytes, and a raw block of one byte.
    const std::string large_window("\x28\xb5\x2f\xfd\x00\x90\x09\x00\x00x", 10);
    // A zstd block is decompressed whole and this text fits in one, so a cut inside it yields no
    // text at all, unlike gzip. The flipped bit is in the block's type, and the error is expected
    // at byte 5, ahead of the flipped byte 7.
    const std::vector<DecodeCase> zstd_cases = {
        {"zstd, one frame", Compression::zstd, zstd, text, ""},
        {"zstd frames of 1000 bytes", Compression::zstd, zstd_bytes(text, 1000), text, ""},
        {"zstd, a skippable frame first", Compression::zstd, zstd_bytes(text, 4000, true), text,
         ""},
        {"zstd, a skippable frame between frames", Compression::zstd,
         zstd_bytes(half) + skippable + zstd_bytes(text.substr(half.size())), text, ""},
        {"zstd, a skippable frame alone", Compression::zstd, skippable, "", ""},
        {"zstd, empty", Compression::zstd, "", "", ends_early("zstd", 0)},
        {"zstd cut in its magic number", Compression::zstd, cut(zstd, 3), "",
         ends_early("zstd", 3)},
        {"zstd cut in its header", Compression::zstd, cut(zstd, 5), "", ends_early("zstd", 5)},
        {"zstd cut in its block", Compression::zstd, cut(zstd, zstd.size() / 2), "",
         ends_early("zstd", zstd.size() / 2)},
        {"zstd cut one byte short", Compression::zstd, cut(zstd, zstd.size() - 1), "",
         ends_early("zstd", zstd.size() - 1)},
        {"zstd cut in a skippable frame", Compression::zstd, zstd + cut(skippable, 9), text,
         ends_early("zstd", zstd.size() + 9)},
        {"zstd, the block type flipped", Compression::zstd, flipped(zstd, 7, 0x02), "",
         damaged("zstd", 5, "Data corruption detected")},
        {"zstd and letters after it", Compression::zstd, zstd + "xxxxx", text,
         damaged("zstd", zstd.size(), "Unknown frame descriptor")},
        {"zstd, a window over 128 MiB", Compression::zstd, large_window, "",
         input_name + ": the zstd data needs a window of more than 128 MiB (written with zstd "
                      "--long); decompress it first (zstd -d --long=31)"},
    };
    cases.insert(cases.end(), zstd_cases.begin(), zstd_cases.end());
    return cases;
}

TEST(DecompressInput, HandsOnTheDocumentOrSaysWhereTheDataFails) {
    for (const DecodeCase& c : decode_cases()) {
        // One byte at a time puts every header, trailer and frame boundary between two reads; 2^30
        // is more than any input here, so only the size the decoder asks for limits a read.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 30}) {
            SCOPED_TRACE(c.name + ", read " + std::to_string(piece) + " bytes at a time");
            const DecoderRun run = run_decoder(c.kind, c.input, piece);
            EXPECT_EQ(run.error.value_or(""), c.error);
            EXPECT_EQ(run.document, c.document);
            EXPECT_EQ(run.count.decompressed, run.document.size());
            EXPECT_FALSE(run.count_behind);
            EXPECT_FALSE(run.piece_changed);
            // A refused input is not read at all; any other is read to its end or to the fault.
            if (c.error.empty() || c.error.find("ends early") != std::string::npos) {
                // The messages for damaged data, and for zstd input that is refused, match neither
                // condition, so the bytes read are not compared for them.
                EXPECT_EQ(run.count.read, c.input.size());
            } else if (c.kind == Compression::xz || c.kind == Compression::bzip2) {
                EXPECT_EQ(run.count.read, 0u);
            }
        }
    }
}

// Pairs each input with the kind to decode it as. Gzip comes twice, as a single member and as
// members of 100000 bytes of text each, so the step from one member to the next is covered on
// large input as well.
std::vector<std::pair<std::string, Compression>> documents_compressed(const std::string& text) {
    std::vector<std::pair<std::string, Compression>> inputs = {
        {text, Compression::none},
        {gzip_bytes(text), Compression::gzip},
        {gzip_members(text, 100000), Compression::gzip}};
    if (have_zstd()) {
        inputs.emplace_back(zstd_bytes(text), Compression::zstd);
    }
    return inputs;
}

// Megabytes of text: ReadInput is asked for 256 KiB at most and TakeDocument given 1 MiB at
// most, each piece left as it is for the calls after it, as decompress.h promises.
TEST(DecompressInput, AsksAndGivesPiecesNoLargerThanPromised) {
    const std::string text = document_text(150000);
    // With more than 3 MiB and at most 1 MiB a piece, the decoder has to give at least four
    // pieces, so memory it reuses too early can show. A shorter text could pass without testing
    // that.
    ASSERT_GT(text.size(), std::size_t{3} << 20);
    for (const auto& [input, kind] : documents_compressed(text)) {
        SCOPED_TRACE(static_cast<int>(kind));
        const DecoderRun run = run_decoder(kind, input, std::size_t{1} << 30);
        EXPECT_FALSE(run.error);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
        EXPECT_TRUE(run.document == text);
        EXPECT_LE(run.largest_ask, std::size_t{256} << 10);
        EXPECT_LE(run.largest_piece, std::size_t{1} << 20);
        EXPECT_FALSE(run.piece_changed);
        EXPECT_EQ(run.count.read, input.size());
        EXPECT_EQ(run.count.decompressed, text.size());
    }
}

// The first error of ReadInput or TakeDocument ends the decompression, as it is.
TEST(DecompressInput, PassesOnTheErrorsOfReadAndTake) {
    const std::string text = document_text(3000);
    for (const auto& [input, kind] : documents_compressed(text)) {
        // Two runs for each input: one where reading fails, one where taking fails, the other
        // callback working throughout.
        for (const bool reading : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (reading ? " read" : " take"));
            std::size_t reads = 0;
            std::size_t takes = 0;
            std::size_t offset = 0;
            const ReadInput read = [&](char* into, std::size_t, std::size_t& got) -> JobResult {
                // The count goes up in both runs because it stands before the &&. The first read
                // succeeds, so the error comes when the decoder already has data. Only the second
                // call fails: a decoder that went on would get data again, and the count would
                // give it away.
                if (++reads == 2 && reading) {
                    return JobError{"the pipe broke"};
                }
                got = std::min<std::size_t>(1000, input.size() - offset);
                std::copy_n(input.data() + offset, got, into);
                offset += got;
                return std::nullopt;
            };
            const TakeDocument take = [&](std::string_view) -> JobResult {
                if (++takes == 1 && !reading) {
                    return JobError{"the spool is full"};
                }
                return std::nullopt;
            };
            DecompressedCount count;
            const JobResult error = decompress_input(kind, read, take, input_name, count);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message, reading ? "the pipe broke" : "the spool is full");
            // The failing callback must not be called again after its error: 1 + 1 = 2 reads when
            // the second read fails, 1 take when the first take fails.
            EXPECT_EQ(reading ? reads : takes, 1u + (reading ? 1u : 0u));
        }
    }
}

} // namespace
} // namespace tranchette::tests
