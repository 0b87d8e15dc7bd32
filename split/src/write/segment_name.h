// The names of segment files.
#pragma once

#include <cstdint>
#include <filesystem>

namespace tranchette {

/// The input file's last path component less its extension: "export.json" gives "export",
/// "export.final.json" gives "export.final", "data" stays "data". A name whose last dot has only
/// dots before it (".json", "..json") keeps its whole name. On Windows both "\" and "/" separate
/// components; elsewhere only "/" does.
std::filesystem::path segment_base_name(const std::filesystem::path& input_file);

/// `{base}_segment_{n}.json`, the record-mode file name (n counts from 1).
std::filesystem::path record_segment_name(const std::filesystem::path& base, std::int64_t n);

/// `{base}_segment_{i}_{j}.json`, the media-mode file name (element i, run j, from 0).
std::filesystem::path media_segment_name(const std::filesystem::path& base, std::int64_t i,
                                         std::int64_t j);

} // namespace tranchette
