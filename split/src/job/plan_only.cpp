#include "job/split_modes.h"

namespace tranchette {

JobResult plan_only(const SplitContext& context, const SegmentSteps& steps) {
    std::int64_t files = 0;
    while (std::optional<SegmentStep> step = steps()) {
        if (const auto* error = std::get_if<JobError>(&*step)) {
            return *error;
        }
        const SegmentPlan& plan = std::get<SegmentPlan>(*step);
        const std::uint64_t bytes =
            plan.bytes != 0 ? plan.bytes : segment_file_size(plan.data, context.buffer);
        if (context.options.planned_file) {
            context.options.planned_file(PlannedFile{plan.path.filename(), plan.entries, bytes});
        }
        ++files;
        if (context.stop_requested != nullptr &&
            context.stop_requested->load(std::memory_order_relaxed)) {
            return JobError{stopped_message};
        }
    }
    context.outcome.total_segments = files;
    return std::nullopt;
}

} // namespace tranchette
