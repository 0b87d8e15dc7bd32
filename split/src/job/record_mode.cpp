#include "job/split_modes.h"
#include "write/room_check.h"
#include "write/segment_name.h"
#include "write/segment_writer.h"

#include <algorithm>

namespace tranchette {

namespace {

SegmentData record_data(const SplitContext& context, Span run) {
    return SegmentData{context.input.text(), context.index.odata_context, run, std::nullopt,
                       &context.input};
}

} // namespace

std::uint64_t record_envelope_bytes(const SplitContext& context) {
    return segment_file_size(record_data(context, Span{}), context.buffer);
}

JobResult split_records(const SplitContext& context) {
    const auto data_for = [&](Span run) { return record_data(context, run); };
    // The runs the validating pass cut, by count or, with a size limit, by size.
    static const std::vector<SizedRun> none;
    const std::vector<SizedRun>& sized = context.sizing != nullptr ? context.sizing->runs : none;
    const bool json_lines = context.options.format == SplitOptions::Format::json_lines;
    const std::vector<Span>& runs = context.index.record_runs;
    const auto run_count =
        static_cast<std::int64_t>(sized.empty() ? runs.size() : sized.size());

    // Each call gives the steps from the first file on: one walk checks the room, one writes.
    const auto steps = [&]() -> SegmentSteps {
        return [&, planned = std::int64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (planned == run_count) {
                return std::nullopt;
            }
            const std::int64_t k = ++planned;
            const auto i = static_cast<std::size_t>(k - 1);
            SegmentPlan plan{context.output_dir / record_segment_name(context.base_name, k, json_lines),
                             data_for(sized.empty() ? runs[i] : sized[i].span)};
            plan.entries = sized.empty() ? std::min(context.segment_size,
                                                    context.total_items - (k - 1) *
                                                                              context.segment_size)
                                         : sized[i].entries;
            plan.bytes = sized.empty() ? 0 : sized[i].bytes;
            plan.json_lines = json_lines;
            return plan;
        };
    };
    // Files 1 to run_count are this job's own.
    const SegmentSet set{context.base_name, false, json_lines};
    const FilesWritten own_files = [run_count](std::int64_t) { return run_count; };
    if (context.options.dry_run) {
        JobResult failure = plan_only(context, steps()).failure; // these steps are never a problem
        if (!failure) {
            tell_older_files(context, set, own_files);
        }
        return failure;
    }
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
    if (JobResult error = write_segments(context.writing(), steps(), report_written).failure) {
        return error;
    }
    context.outcome.total_segments = run_count;
    tell_older_files(context, set, own_files);
    return std::nullopt;
}

} // namespace tranchette
