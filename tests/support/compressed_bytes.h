// Compressed forms of a text, made in the test with the libraries the job reads them with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tranchette::test {

/// `text` as one gzip member (zlib, level 6).
std::string gzip_bytes(std::string_view text);

/// `text` as gzip members of at most `member_size` bytes of text each, one after the other, as
/// pigz, bgzip and `cat a.gz b.gz` make them.
std::string gzip_members(std::string_view text, std::size_t member_size);

/// True where the build reads and writes zstd.
bool have_zstd();

/// `text` as zstd frames of at most `frame_size` bytes of text each (level 3), with a skippable
/// frame before the first when `skippable` is set; empty where the build has no zstd.
std::string zstd_bytes(std::string_view text, std::size_t frame_size = std::string::npos,
                       bool skippable = false);

} // namespace tranchette::test
