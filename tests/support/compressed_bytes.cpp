/*
 * Compresses a text in memory as gzip or zstd. gzip_members cuts it into pieces for gzip_bytes and
 * joins the results; zstd_bytes cuts likewise, with one ZSTD_compress call per frame. Without
 * zstd, stubs report no support and return an empty string.
 */
#include "tests/support/compressed_bytes.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>
#ifndef TRANCHETTE_NO_ZSTD
#include <zstd.h>
#endif

namespace tranchette::test {

std::string gzip_bytes(std::string_view text) {
    z_stream stream{};
    // 15 window bits, +16 for a gzip header and trailer.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // Room for the whole result is needed up front, because deflate is called just once and must
    // reach Z_STREAM_END in that call.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Released before the status check, so the throw below leaks no zlib state.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}

std::string gzip_members(std::string_view text, std::size_t member_size) {
    std::string out;
    // The body runs at least once, so an empty text still yields one member. Twelve bytes with
    // member_size 5 become 5, 5 and 2; member_size must be above zero.
    do {
        const std::size_t size = std::min(member_size, text.size());
        out += gzip_bytes(text.substr(0, size));
        text.remove_prefix(size);
    } while (!text.empty());
    return out;
}

#ifdef TRANCHETTE_NO_ZSTD
bool have_zstd() {
    return false;
}

std::string zstd_bytes(std::string_view, std::size_t, bool) {
    return {};
}
#else
bool have_zstd() {
    return true;
}

std::string zstd_bytes(std::string_view text, std::size_t frame_size, bool skippable) {
    std::string out;
    // The explicit length 11 (4 + 4 + 3) keeps the zero bytes, where a plain C string would end.
    if (skippable) {
        // Magic 0x184D2A50 and a 4-byte length, little-endian, then that many bytes.
        out += std::string("\x50\x2a\x4d\x18\x03\x00\x00\x00xyz", 11);
    }
    do {
        const std::size_t size = std::min(frame_size, text.size());
        std::string frame(ZSTD_compressBound(size), '\0');
        const std::size_t made = ZSTD_compress(frame.data(), frame.size(), text.data(), size, 3);
        if (ZSTD_isError(made) != 0) {
            throw std::runtime_error("ZSTD_compress failed");
        }
        frame.resize(made);
        out += frame;
        text.remove_prefix(size);
    } while (!text.empty());
    return out;
}
#endif

} // namespace tranchette::test
