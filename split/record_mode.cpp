/*
 * Writes one segment file for each run of records in the index, in order, and reports progress
 * after each. The first write error ends the loop, and files already written stay.
 */
#include "segment_name.h"
#include "split_modes.h"

namespace tranchette {

JobError stopped_error() {
    return JobError{"stopped before all segment files were written"};
}

JobResult split_records(const SplitContext& context) {
    const std::vector<Span>& runs = context.index.record_runs;
    const auto run_count = static_cast<std::int64_t>(runs.size());
    for (std::int64_t k = 1; k <= run_count; ++k) {
        // Checked only between files, so a stop never cuts one short.
        if (stop_was_requested(context)) {
            return stopped_error();
        }
        // File numbers start at 1 and runs at 0: file 1 takes runs[0].
        SegmentData segment{context.text, context.index.odata_context,
                            runs[static_cast<std::size_t>(k - 1)], std::nullopt};
        const auto path = context.output_dir / record_segment_name(context.base_name, k);
        if (JobResult error = write_segment_file(path, segment, context.buffer)) {
            return error;
        }
        // With 3 runs, the first file gives 33.33. With none the loop is skipped, so there is no
        // division by zero.
        const double progress = (static_cast<double>(k) / static_cast<double>(run_count)) * 100;
        context.reporter.post_event("-UPDATE_PROGRESS-", progress);
        context.reporter.update_status("Total Items: " + std::to_string(context.total_items) +
                                       " Processed: " + format_two_decimals(progress) + "%");
    }
    context.outcome.total_segments = run_count;
    return std::nullopt;
}

} // namespace tranchette
