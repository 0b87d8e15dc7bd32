#include "write/room_check.h"
#include "write/segment_name.h"
#include "job/split_modes.h"

namespace tranchette {

JobResult split_records(const SplitContext& context) {
    const std::vector<Span>& runs = context.index.record_runs;
    const auto run_count = static_cast<std::int64_t>(runs.size());

    // Each call gives the steps from the first file on: one walk checks the room, one writes.
    const auto steps = [&]() -> SegmentSteps {
        return [&, planned = std::int64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (planned == run_count) {
                return std::nullopt;
            }
            const std::int64_t k = ++planned;
            return SegmentPlan{context.output_dir / record_segment_name(context.base_name, k),
                               SegmentData{context.input.text(), context.index.odata_context,
                                           runs[static_cast<std::size_t>(k - 1)], std::nullopt,
                                           &context.input}};
        };
    };
    std::int64_t written = 0;
    const auto report_written = [&] {
        ++written;
        const double progress =
            (static_cast<double>(written) / static_cast<double>(run_count)) * 100;
        context.reporter.post_event(std::string(update_progress_event), progress);
        context.reporter.update_status(record_progress_status_text(context.total_items, progress));
    };
    if (JobResult error =
            check_room(context.output_dir, steps, context.index.max_depth, context.buffer)) {
        return error;
    }
    if (JobResult error = write_segments(context.writing(), steps(), report_written)) {
        return error;
    }
    context.outcome.total_segments = run_count;
    return std::nullopt;
}

} // namespace tranchette
