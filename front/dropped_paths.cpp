/*
 * Scans the dropped paths in order, recording one index per field and stopping once both are set.
 */
#include "front/dropped_paths.h"

#include "front/path_kind.h"

namespace tranchette::front {

DroppedChoice choose_dropped(std::span<const std::filesystem::path> paths) {
    DroppedChoice choice;
    for (std::size_t i = 0; i < paths.size() && (!choice.input_file || !choice.output_dir); ++i) {
        // For folder A, file x, file y: output_dir 0, input_file 1, y never examined.
        if (!choice.input_file && names_regular_file(paths[i])) {
            choice.input_file = i;
        } else if (!choice.output_dir && names_directory(paths[i])) {
            choice.output_dir = i;
        }
    }
    return choice;
}

} // namespace tranchette::front
