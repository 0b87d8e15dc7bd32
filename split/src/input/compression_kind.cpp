/*
 * Classifies an input in two independent ways: by its leading bytes, compared with each format's
 * magic in turn, and by the suffix of its file name. Neither answer consults the other, and
 * nothing is kept between calls.
 */
#include "input/decompress.h"

#include <array>

namespace tranchette {
namespace {

bool starts_with_bytes(std::string_view text, std::string_view magic) {
    // substr clips at the end of `text`, so an input shorter than the magic compares unequal and
    // nothing past it is read.
    return text.substr(0, magic.size()) == magic;
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_any_case(std::string_view name, std::string_view lower_suffix) {
    if (name.size() <= lower_suffix.size()) {
        return false; // the suffix alone names no file of its own
    }
    const std::string_view tail = name.substr(name.size() - lower_suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (lower_ascii(tail[i]) != lower_suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

Compression compression_of(std::string_view first_bytes) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(first_bytes, "\x1f\x8b"sv)) {
        return Compression::gzip;
    }
    if (starts_with_bytes(first_bytes, "\x28\xb5\x2f\xfd"sv)) {
        return Compression::zstd;
    }
    // A skippable frame: 0x184D2A50 to 0x184D2A5F, little-endian.
    if (first_bytes.size() >= 4 && (static_cast<unsigned char>(first_bytes[0]) & 0xf0) == 0x50 &&
        first_bytes.substr(1, 3) == "\x2a\x4d\x18"sv) {
        return Compression::zstd;
    }
    // The magic ends in a zero byte, which the sv literal keeps; a view built from a plain C
    // string would stop after five bytes.
    if (starts_with_bytes(first_bytes, "\xfd\x37\x7a\x58\x5a\x00"sv)) {
        return Compression::xz;
    }
    // The size check guards the index below: "BZh" alone gives none, and so does "BZh0".
    if (first_bytes.size() >= 4 && starts_with_bytes(first_bytes, "BZh"sv) &&
        first_bytes[3] >= '1' && first_bytes[3] <= '9') {
        return Compression::bzip2;
    }
    return Compression::none;
}

// The view returned points at the constants here, not into `file_name`, so it may outlive the
// name: "A.JSON.GZ" gives ".gz".
std::string_view compression_suffix(std::string_view file_name) {
    static constexpr std::array<std::string_view, 4> suffixes = {".gz", ".zst", ".xz", ".bz2"};
    for (const std::string_view suffix : suffixes) {
        if (ends_with_any_case(file_name, suffix)) {
            return suffix;
        }
    }
    return {};
}

} // namespace tranchette
