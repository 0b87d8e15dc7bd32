// libFuzzer target: damaged compressed input for decompress_input. The input is a recipe:
//
//   byte 0   the compression: gzip, zstd or none (by its value % 3), and for gzip and zstd
//            whether the text goes in several members or frames (bit 3), zstd with a skippable
//            frame first (bit 4)
//   byte 1   how many bytes ReadInput gives at a time (1 to 255; 0: as many as asked)
//   byte 2   the number of damaged bytes (low two bits), and whether the compressed bytes are
//            cut short (bit 7)
//   then     three bytes for each damaged byte (its position, little-endian, and the bits to
//            flip), two for the cut (the length kept), and the rest is the text.
//
// Every run decodes the input's own bytes as they are, the text compressed (it must come back
// unchanged) and the damaged or cut compressed bytes, and checks: no crash, a failure is one
// line starting with the input's name, `count` says exactly what `take` got, no piece is over
// 1 MiB; bytes only cut short give a prefix of the text, and fail, if at all, as ending early
// after the bytes kept. Any violation prints what failed and traps, so libFuzzer records the
// input as a crash.
#include "split/src/input/decompress.h"
#include "tests/support/compressed_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tranchette::Compression;

const std::string input_name = "'fuzz.json.gz'";

struct Decoded {
    std::string document;
    std::string error;
    bool failed = false;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n== %s: %s\n", what, detail.c_str());
    __builtin_trap();
}

Decoded decode(Compression kind, std::string_view input, std::size_t piece) {
    const std::size_t size = input.size();
    Decoded decoded;
    const tranchette::ReadInput read = [&](char* into, std::size_t room,
                                           std::size_t& got) -> tranchette::JobResult {
        got = std::min({room, piece == 0 ? room : piece, input.size()});
        std::copy_n(input.data(), got, into);
        input.remove_prefix(got);
        return std::nullopt;
    };
    const tranchette::TakeDocument take = [&](std::string_view bytes) -> tranchette::JobResult {
        if (bytes.size() > (std::size_t{1} << 20)) {
            fail("a piece over 1 MiB", std::to_string(bytes.size()));
        }
        decoded.document += bytes;
        return std::nullopt;
    };
    tranchette::DecompressedCount count;
    if (const tranchette::JobResult error =
            tranchette::decompress_input(kind, read, take, input_name, count)) {
        decoded.failed = true;
        decoded.error = error->message;
        if (decoded.error.rfind(input_name, 0) != 0 ||
            decoded.error.find_first_of("\r\n") != std::string::npos) {
            fail("an error not one line naming the input", decoded.error);
        }
    }
    if (count.decompressed != decoded.document.size()) {
        fail("the count of decompressed bytes is not what take got",
             std::to_string(count.decompressed) + " against " +
                 std::to_string(decoded.document.size()));
    }
    if (count.read > size) {
        fail("more bytes counted as read than the input has", std::to_string(count.read));
    }
    return decoded;
}

std::string compressed(Compression kind, std::string_view text, bool pieces, bool skippable) {
    const std::size_t piece = pieces ? 1 + text.size() / 3 : std::string::npos;
    switch (kind) {
    case Compression::gzip:
        return pieces ? tranchette::test::gzip_members(text, piece)
                      : tranchette::test::gzip_bytes(text);
    case Compression::zstd:
        return tranchette::test::zstd_bytes(text, piece, skippable);
    default:
        return std::string(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The input's own bytes, as what they look like and as gzip and zstd.
    for (const Compression kind :
         {tranchette::compression_of(bytes), Compression::gzip, Compression::zstd}) {
        decode(kind, bytes, size % 5);
    }
    if (size < 3) {
        return 0;
    }
    constexpr Compression kinds[] = {Compression::gzip, Compression::zstd, Compression::none};
    Compression kind = kinds[data[0] % 3];
    if (kind == Compression::zstd && !tranchette::test::have_zstd()) {
        kind = Compression::gzip;
    }
    const bool pieces = (data[0] & 0x08) != 0;
    const bool skippable = (data[0] & 0x10) != 0;
    const std::size_t piece = data[1];
    const std::size_t damages = data[2] & 0x03;
    const bool cut_short = (data[2] & 0x80) != 0;
    std::size_t at = 3;
    const auto next_byte = [&]() -> std::size_t { return at < size ? data[at++] : 0; };
    std::vector<std::pair<std::size_t, std::uint8_t>> flips;
    for (std::size_t k = 0; k < damages; ++k) {
        const std::size_t position = next_byte() | next_byte() << 8;
        flips.emplace_back(position, static_cast<std::uint8_t>(next_byte() | 0x01));
    }
    const std::size_t kept = cut_short ? (next_byte() | next_byte() << 8) : 0;
    const std::string_view text = bytes.substr(std::min(at, size));

    std::string input = compressed(kind, text, pieces, skippable);
    const Decoded whole = decode(kind, input, piece);
    if (whole.failed || whole.document != text) {
        fail("the text compressed did not come back", whole.error);
    }
    if (input.empty()) {
        return 0;
    }
    for (const auto& [position, mask] : flips) {
        input[position % input.size()] ^= static_cast<char>(mask);
    }
    if (cut_short) {
        input.resize(kept % input.size());
    }
    const Decoded damaged = decode(kind, input, piece);
    if (kind == Compression::none && damaged.document != input) {
        fail("plain input not handed on as it is", damaged.error);
    }
    if (flips.empty() && cut_short) {
        if (text.substr(0, damaged.document.size()) != damaged.document) {
            fail("a cut input gave what is not a prefix of the text", damaged.error);
        }
        const std::string ends_early =
            input_name + ": the " + (kind == Compression::gzip ? "gzip" : "zstd") +
            " data ends early, after " + std::to_string(input.size()) + " compressed bytes";
        if (damaged.failed && damaged.error != ends_early) {
            fail("a cut input failed otherwise than ending early", damaged.error);
        }
    }
    return 0;
}
