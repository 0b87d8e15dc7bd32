// Stand-in until the decoders land.
#include "input/decompress.h"

namespace tranchette {

Compression compression_of(std::string_view b) {
    if (b.starts_with("\x1f\x8b")) {
        return Compression::gzip;
    }
    if (b.starts_with("\x28\xb5\x2f\xfd")) {
        return Compression::zstd;
    }
    if (b.size() >= 4 && (static_cast<unsigned char>(b[0]) & 0xf0) == 0x50 &&
        b.substr(1, 3) == "\x2a\x4d\x18") {
        return Compression::zstd;
    }
    if (b.starts_with(std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6))) {
        return Compression::xz;
    }
    if (b.size() >= 4 && b.starts_with("BZh") && b[3] >= '1' && b[3] <= '9') {
        return Compression::bzip2;
    }
    return Compression::none;
}

} // namespace tranchette
