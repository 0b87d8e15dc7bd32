/*
 * Walks the steps a real split would write, but only sizes each file and tells the planned_file
 * callback about it.
 */
#include "job/split_modes.h"
#include "write/json_lines_writer.h"

namespace tranchette {

WritingEnd plan_only(const SplitContext& context, const SegmentSteps& steps) {
    std::int64_t files = 0;
    while (std::optional<SegmentStep> step = steps()) {
        if (const auto* problem = std::get_if<StepProblem>(&*step)) {
            return {std::nullopt, *problem};
        }
        const SegmentPlan& plan = std::get<SegmentPlan>(*step);
        // Zero bytes means the scan tallied no size, so the file is measured here in its own
        // format.
        const std::uint64_t bytes = plan.bytes != 0 ? plan.bytes
                                    : plan.json_lines
                                        ? json_lines_file_size(plan.data, context.buffer)
                                        : segment_file_size(plan.data, context.buffer);
        if (context.options.planned_file) {
            context.options.planned_file(PlannedFile{plan.path.filename(), plan.entries, bytes});
        }
        ++files;
        // Checked after the file is told; a stop leaves total_segments unset.
        if (stop_was_requested(context.stop_requested)) {
            return {JobError{stopped_message}};
        }
    }
    context.outcome.total_segments = files;
    return {};
}

} // namespace tranchette
