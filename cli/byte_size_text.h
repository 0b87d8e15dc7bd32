// A size in bytes as typed on the command line ("100000000", "100MB", "95MiB"), and as the
// program shows one ("1.2 GB").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette::cli {

/// The number of bytes `text` stands for: ASCII decimal digits, optionally followed (with or
/// without a space between) by a unit: B, kB or KB (1000), MB (1000^2), GB, TB, or KiB (1024),
/// MiB (1024^2), GiB, TiB; units in any case ("mb" is MB, "mib" is MiB). White space around it
/// is ignored. Nothing for anything else, for 0, and for sizes beyond the 64-bit range.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

/// `bytes` for people, in the largest of B, kB, MB, GB and TB (powers of 1000) that it reaches:
/// one decimal below 100 of the unit, none from 100 on, cut rather than rounded so that a size
/// never shows more than it is ("512 B", "1.2 kB", "42.0 MB", "350 MB", "1.2 GB", "2048 TB").
/// Never fails.
std::string byte_size_text(std::uint64_t bytes);

} // namespace tranchette::cli
