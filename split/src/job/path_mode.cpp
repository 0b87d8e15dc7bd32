#include "job/split_modes.h"
#include "write/room_check.h"
#include "write/segment_name.h"
#include "write/segment_writer.h"

#include <algorithm>

namespace tranchette {

namespace {

// Each file is the document with the array replaced by a run: the document's span around the
// array's, as media mode writes an element around a run of its "Media".
SegmentData path_data(const SplitContext& context, const ArrayAtPath& path, Span run) {
    MediaElement around;
    around.element = Span{path.document_begin, path.document_end};
    around.media = Span{path.array_begin, path.array_end};
    SegmentData data{context.input.text(), std::nullopt, run, around, &context.input};
    data.bare = true;
    data.entries_on_lines = path.lines;
    return data;
}

} // namespace

std::uint64_t path_envelope_bytes(const SplitContext& context, const ArrayAtPath& path) {
    return segment_file_size(path_data(context, path, Span{path.array_begin, path.array_begin}),
                             context.buffer);
}

JobResult split_path(const SplitContext& context, const ArrayAtPath& path) {
    const bool json_lines = context.options.format == SplitOptions::Format::json_lines;
    const SegmentSet set{context.base_name, false, json_lines};
    if (path.count == 0) {
        context.reporter.update_status("Nothing to split: the array '" + path.pointer.text +
                                       "' is empty");
        context.outcome.total_segments = 0;
        tell_older_files(context, set, [](std::int64_t) { return std::int64_t{0}; });
        return std::nullopt;
    }
    const auto data_for = [&](Span run) { return path_data(context, path, run); };

    std::vector<SizedRun> runs;
    const std::int64_t segment_size = context.segment_size;
    if (context.sizing != nullptr) {
        runs = context.sizing->runs;
    } else {
        runs.reserve(path.runs.size());
        std::int64_t left = path.count;
        for (const Span& run : path.runs) {
            const std::int64_t entries = std::min(left, segment_size);
            runs.push_back(SizedRun{run, entries, 0});
            left -= entries;
        }
    }
    const auto run_count = static_cast<std::int64_t>(runs.size());

    const auto steps = [&]() -> SegmentSteps {
        return [&, planned = std::int64_t{0}]() mutable -> std::optional<SegmentStep> {
            if (planned == run_count) {
                return std::nullopt;
            }
            const SizedRun& run = runs[static_cast<std::size_t>(planned)];
            ++planned;
            SegmentPlan plan{context.output_dir / record_segment_name(context.base_name, planned,
                                                               json_lines),
                             data_for(run.span)};
            plan.entries = run.entries;
            plan.bytes = run.bytes;
            plan.json_lines = json_lines;
            return plan;
        };
    };
    // Files 1 to run_count are this job's own.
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
    if (JobResult error = check_room(context.output_dir, steps, context.index.max_depth, context.buffer)) {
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
