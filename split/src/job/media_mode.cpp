#include "write/room_check.h"
#include "write/segment_name.h"
#include "job/split_modes.h"
#include "scan/text_position.h"
#include "job/two_decimals.h"

namespace tranchette {

namespace {

JobResult media_problem(const MediaElement& element, const InputFile& input) {
    const std::string_view text = input.text();
    // Counting lines reads the input from its start: what it is done with leaves memory.
    const PassedText counted = [&](std::size_t begin, std::size_t end) -> JobResult {
        input.release(begin, end);
        return std::nullopt;
    };
    switch (element.problem) {
    case MediaProblem::none:
        break;
    case MediaProblem::missing:
        return JobError{"'Media'"};
    case MediaProblem::not_an_array:
        return JobError{"'Media' is not an array at " +
                        describe_position(text, element.problem_offset, counted)};
    case MediaProblem::duplicate:
        return JobError{"duplicate member 'Media' at " +
                        describe_position(text, element.problem_offset, counted)};
    }
    return std::nullopt;
}

} // namespace

JobResult split_media(const SplitContext& context) {
    const CollectionIndex& index = context.index;
    const std::vector<MediaElement>& elements = index.media_elements;
    // Element i's runs are media_runs[first_run of i, first_run of i + 1).
    auto runs_end = [&](std::size_t i) {
        return i + 1 < elements.size() ? elements[i + 1].first_run : index.media_runs.size();
    };

    std::int64_t planned = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].problem == MediaProblem::none) {
            planned += static_cast<std::int64_t>(runs_end(i) - elements[i].first_run);
        }
    }
    context.outcome.total_segments = planned;

    // Walks element by element, run by run; an element media mode cannot split ends the walk
    // when it is reached, after the files of the elements before it. Each call gives the walk
    // from the start: one checks the room, one writes.
    const auto steps = [&]() -> SegmentSteps {
        return [&, i = std::size_t{0}, run = std::size_t{0},
                checked = false]() mutable -> std::optional<SegmentStep> {
            for (; i < elements.size(); ++i, checked = false) {
                const MediaElement& element = elements[i];
                if (!checked) {
                    if (JobResult error = media_problem(element, context.input)) {
                        return *error;
                    }
                    checked = true;
                    run = element.first_run;
                }
                if (run == runs_end(i)) {
                    continue;
                }
                if (!index.odata_context) {
                    return JobError{"'@odata.context'"};
                }
                const auto j = static_cast<std::int64_t>(run - element.first_run);
                const auto name =
                    media_segment_name(context.base_name, static_cast<std::int64_t>(i), j);
                return SegmentPlan{context.output_dir / name,
                                   SegmentData{context.input.text(), index.odata_context,
                                               index.media_runs[run++], element, &context.input}};
            }
            return std::nullopt;
        };
    };
    std::int64_t current_segment = 0;
    const auto report_written = [&] {
        ++current_segment;
        const double progress = round_two_decimals(
            (static_cast<double>(current_segment) / static_cast<double>(planned)) * 100);
        context.reporter.post_event(std::string(update_progress_event), progress);
        context.reporter.update_status(media_progress_status_text(progress, context.total_items));
    };
    if (JobResult error = check_room(context.output_dir, steps, index.max_depth, context.buffer)) {
        return error;
    }
    return write_segments(context.writing(), steps(), report_written);
}

} // namespace tranchette
