// The --compress value: how the segment files are compressed.
#pragma once

#include "split/split_job.h"

#include <optional>
#include <string>

namespace tranchette::cli {

/// "gzip", "zstd", "gzip:LEVEL" (1 to 9) or "zstd:LEVEL" (1 to 19), the level in plain digits
/// without a sign or leading zero; nothing for any other text. No level is level 0, the
/// kind's default (SplitOptions::Compression).
std::optional<SplitOptions::Compression> parse_compression(const std::string& text);

/// The --compress check: empty for a value parse_compression takes, otherwise the message.
std::string check_compression_text(const std::string& text);

} // namespace tranchette::cli
