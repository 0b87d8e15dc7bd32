// Stand-in until the decoders land: plain and gzip only.
#include "input/decompress.h"

#include <memory>
#include <zlib.h>

namespace tranchette {

JobResult decompress_input(Compression compression, const ReadInput& read, const TakeDocument& take,
                           const std::string& input_name, DecompressedCount& count) {
    constexpr std::size_t in_size = 256 << 10;
    constexpr std::size_t out_size = 1 << 20;
    auto in = std::make_unique<char[]>(in_size);
    auto out = std::make_unique<char[]>(out_size);
    if (compression == Compression::none) {
        while (true) {
            std::size_t got = 0;
            if (JobResult e = read(in.get(), in_size, got))
                return e;
            if (got == 0)
                return std::nullopt;
            count.read += got;
            count.decompressed += got;
            if (JobResult e = take({in.get(), got}))
                return e;
        }
    }
    if (compression != Compression::gzip) {
        return JobError{input_name + " is not gzip"};
    }
    z_stream s{};
    inflateInit2(&s, 15 + 16);
    bool ended = false;
    while (true) {
        std::size_t got = 0;
        if (JobResult e = read(in.get(), in_size, got)) {
            inflateEnd(&s);
            return e;
        }
        if (got == 0)
            break;
        count.read += got;
        s.next_in = reinterpret_cast<Bytef*>(in.get());
        s.avail_in = static_cast<uInt>(got);
        while (s.avail_in > 0) {
            if (ended) {
                inflateReset(&s);
                ended = false;
            }
            s.next_out = reinterpret_cast<Bytef*>(out.get());
            s.avail_out = out_size;
            const int r = inflate(&s, Z_NO_FLUSH);
            const std::size_t made = out_size - s.avail_out;
            count.decompressed += made;
            if (made > 0)
                if (JobResult e = take({out.get(), made})) {
                    inflateEnd(&s);
                    return e;
                }
            if (r == Z_STREAM_END) {
                ended = true;
                continue;
            }
            if (r != Z_OK && r != Z_BUF_ERROR) {
                inflateEnd(&s);
                return JobError{input_name + ": the gzip data is damaged at compressed byte " +
                                std::to_string(count.read - s.avail_in) + ": " +
                                (s.msg ? s.msg : "?")};
            }
        }
    }
    inflateEnd(&s);
    if (!ended)
        return JobError{input_name + ": the gzip data ends early, after " +
                        std::to_string(count.read) + " compressed bytes"};
    return std::nullopt;
}

} // namespace tranchette
