#include "job/split_modes.h"

#include <exception>

namespace tranchette {

void tell_older_files(const SplitContext& context, const SegmentSet& set,
                      const FilesWritten& written) {
    if (!context.options.older_segment_files) {
        return;
    }
    std::optional<OlderSegmentFiles> older;
    // The files are all in place: whatever goes wrong while the folder is listed, the job has
    // succeeded, and nothing is told.
    try {
        older = find_older_segment_files(context.output_dir, set, written, context.stop_requested);
    } catch (const std::exception&) {
        return;
    }
    if (older && !older->files.empty()) {
        context.options.older_segment_files(*older);
    }
}

} // namespace tranchette
