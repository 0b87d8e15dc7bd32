// The names of segment files: made from the input's name and the files' numbers, and read back.
#pragma once

#include "split_job.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tranchette {

/// `ascii` in the characters of the system's paths (UTF-16 on Windows), one for each byte.
inline std::filesystem::path::string_type native_ascii(std::string_view ascii) {
    return std::filesystem::path::string_type(ascii.begin(), ascii.end());
}

/// The input file's last path component less its extension: "export.json" gives "export",
/// "export.final.json" gives "export.final", "data" stays "data"; a compressed file's name less
/// its compression suffix (".gz", ".zst", ".xz", ".bz2", in any case) and then its extension:
/// "export.json.gz" gives "export", "export.gz" too. A name whose last dot has only
/// dots before it (".json", "..json") keeps its whole name. On Windows both "\" and "/" separate
/// components; elsewhere only "/" does.
std::filesystem::path segment_base_name(const std::filesystem::path& input_file);

/// What a compressed segment file's name ends in after its format's extension: ".gz",
/// ".zst", or nothing.
std::string_view compression_suffix(SegmentCompression compression);

/// `{base}_segment_{n}.json`, the file name in record mode and in a general split (n counts
/// from 1); `{base}_segment_{n}.jsonl` for JSON Lines; then compression_suffix
/// (`export_segment_1.json.gz`).
std::filesystem::path
record_segment_name(const std::filesystem::path& base, std::int64_t n, bool json_lines = false,
                    SegmentCompression compression = SegmentCompression::none);

/// `{base}_segment_{i}_{j}.json`, the media-mode file name (element i, run j, from 0), then
/// compression_suffix.
std::filesystem::path media_segment_name(const std::filesystem::path& base, std::int64_t i,
                                         std::int64_t j,
                                         SegmentCompression compression = SegmentCompression::none);

/// What a segment file's name says.
struct SegmentName {
    std::filesystem::path base;
    std::int64_t first = 0;                                    ///< n, or in media mode i
    std::optional<std::int64_t> second;                        ///< j in media mode
    bool json_lines = false;                                   ///< ".jsonl" rather than ".json"
    SegmentCompression compression = SegmentCompression::none; ///< ".gz" or ".zst" after it
};

/// The parts of `name`, a file name without a folder, when it has the form of a segment name:
/// `{base}_segment_{n}.json`, `{base}_segment_{i}_{j}.json` or `{base}_segment_{n}.jsonl`,
/// each maybe followed by ".gz" or ".zst" (in these letters), the base being what comes before the
/// last "_segment_" (possibly nothing), the numbers decimal digits (leading zeros allowed) in the
/// 64-bit range. Nothing for any other name.
std::optional<SegmentName> parse_segment_name(const std::filesystem::path& name);

} // namespace tranchette
