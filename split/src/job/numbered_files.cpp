#include "folder/room_check.h"
#include "folder/segment_name.h"
#include "job/split_modes.h"

#include <algorithm>

namespace tranchette {

JobResult split_numbered(const SplitContext& context, const std::vector<Span>& runs_by_count,
                         std::int64_t entries, const std::function<SegmentData(Span)>& data_for) {
    const bool json_lines = context.options.format == SplitOptions::Format::json_lines;
    // With a size limit, the runs the validating pass cut by size (none too large).
    const std::vector<SizedRun>* sized =
        context.sizing != nullptr ? &context.sizing->runs : nullptr;
    const auto run_count =
        static_cast<std::int64_t>(sized != nullptr ? sized->size() : runs_by_count.size());

    // Each call gives the steps from the first file on: one walk checks the room, one writes.
    const auto steps = [&]() -> SegmentSteps {
        return [&, planned = std::int64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (planned == run_count) {
                return std::nullopt;
            }
            const std::int64_t k = ++planned;
            const auto i = static_cast<std::size_t>(k - 1);
            const Span run = sized != nullptr ? (*sized)[i].span : runs_by_count[i];
            SegmentPlan plan{context.output_dir / record_segment_name(context.base_name, k,
                                                                      json_lines,
                                                                      context.compression()),
                             data_for(run)};
            plan.entries = sized != nullptr ? (*sized)[i].entries
                                            : std::min(context.segment_size,
                                                       entries - (k - 1) * context.segment_size);
            plan.bytes = sized != nullptr ? (*sized)[i].bytes : 0;
            plan.json_lines = json_lines;
            return plan;
        };
    };
    // Files 1 to run_count are this job's own.
    const SegmentSet set{context.base_name, false, json_lines, context.compression()};
    const FilesWritten own_files = [run_count](std::int64_t) { return run_count; };
    if (context.options.dry_run) {
        // The real job refuses names its folder does not take (check_room) before it writes
        // anything; a dry run plans no file the job would refuse. The last name has the most
        // digits.
        if (JobResult error =
                check_name_length(record_segment_name(context.base_name, run_count, json_lines,
                                                      context.compression()),
                                  room_of(context.output_dir))) {
            return error;
        }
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
    if (JobResult error = check_room(context.output_dir, room_steps(context, steps),
                                     context.index.max_depth, context.input.gives_back(),
                                     context.writing().threads, context.sizes_wanted)) {
        return error;
    }
    if (context.sizes_wanted != nullptr && *context.sizes_wanted) {
        return std::nullopt; // the job tallies the sizes and comes back
    }
    if (JobResult error = write_segments(context.writing(), steps(), report_written).failure) {
        return error;
    }
    context.outcome.total_segments = run_count;
    tell_older_files(context, set, own_files);
    return std::nullopt;
}

} // namespace tranchette
