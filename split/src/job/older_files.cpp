#include "job/split_modes.h"

#include <exception>
#include <utility>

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
        // Listed in the folder the job wrote to and holds; a dry run, which holds none, lists
        // the folder its path leads to.
        older =
            context.folder != nullptr && context.folder->is_open()
                ? find_older_segment_files(*context.folder, set, written, context.stop_requested)
                : find_older_segment_files(context.output_dir, set, written,
                                           context.stop_requested);
    } catch (const std::exception&) {
        return;
    }
    if (older && !older->files.empty()) {
        context.options.older_segment_files(std::move(*older));
    }
}

} // namespace tranchette
