// A size in bytes as typed on the command line: "100000000", "100MB", "95MiB".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tranchette::cli {

/// The number of bytes `text` stands for: ASCII decimal digits, optionally followed (with or
/// without a space between) by a unit: B, kB or KB (1000), MB (1000^2), GB, TB, or KiB (1024),
/// MiB (1024^2), GiB, TiB; units in any case ("mb" is MB, "mib" is MiB). White space around it
/// is ignored. Nothing for anything else, for 0, and for sizes beyond the 64-bit range.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

} // namespace tranchette::cli
