// Files and folders dropped onto a window: which of them fill its two path fields.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

namespace tranchette::front {

/// Positions, among the dropped paths, of the ones a window takes.
struct DroppedChoice {
    std::optional<std::size_t> input_file; ///< goes into "-INPUT-"
    std::optional<std::size_t> output_dir; ///< goes into "-OUTPUT-"
    bool empty() const { return !input_file && !output_dir; }
};

/// The first of `paths` that names a regular file is the input file, the first that names a
/// directory the output directory (names_regular_file, names_directory); the others, and paths
/// that name nothing, are left out. A field with nothing chosen for it keeps its text.
DroppedChoice choose_dropped(std::span<const std::filesystem::path> paths);

} // namespace tranchette::front
