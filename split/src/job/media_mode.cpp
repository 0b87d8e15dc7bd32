#include "folder/room_check.h"
#include "folder/segment_name.h"
#include "input/passed_text.h"
#include "job/split_modes.h"
#include "job/two_decimals.h"
#include "scan/text_position.h"

#include <algorithm>

namespace tranchette {

namespace {

// Where media mode's steps end before the last file (StepProblem::kind).
enum class MediaStop : std::uint8_t {
    no_media,         // an element without "Media" (or not an object)
    media_not_array,  // an element whose "Media" is no array
    media_twice,      // an element with "Media" more than once
    no_odata_context, // a file is due, and the document has no "@odata.context"
};

StepProblem stop_at(MediaStop why, std::size_t offset = 0) {
    return StepProblem{static_cast<std::uint8_t>(why), offset};
}

// Why media mode cannot split `element`, if it cannot.
std::optional<StepProblem> element_problem(const MediaElement& element) {
    switch (element.problem) {
    case MediaProblem::none:
        break;
    case MediaProblem::missing:
        return stop_at(MediaStop::no_media);
    case MediaProblem::not_an_array:
        return stop_at(MediaStop::media_not_array, element.problem_offset);
    case MediaProblem::duplicate:
        return stop_at(MediaStop::media_twice, element.problem_offset);
    }
    return std::nullopt;
}

// The message of the problem the steps ended at, made once the job has ended there.
JobError problem_message(const StepProblem& problem, const SplitContext& context) {
    // Counting lines reads the input from its start and tells what it is done with, as
    // validating does (when pages go back: see InputFile).
    const auto position = [&] {
        return describe_position(context.input.text(), problem.offset, context.passed);
    };
    switch (static_cast<MediaStop>(problem.kind)) {
    case MediaStop::no_media:
        return JobError{"'Media'"};
    case MediaStop::media_not_array:
        return JobError{"'Media' is not an array at " + position()};
    case MediaStop::media_twice:
        return JobError{"duplicate member 'Media' at " + position()};
    case MediaStop::no_odata_context:
        break;
    }
    return JobError{"'@odata.context'"};
}

} // namespace

JobResult split_media(const SplitContext& context) {
    const CollectionIndex& index = context.index;
    // The elements that give files, and the first one that cannot be split, if any (the others
    // are not indexed).
    const std::vector<MediaElement>& elements = index.media_elements;
    // The runs of the e-th of them are media_runs[first_run of e, first_run of e + 1).
    auto runs_end = [&](std::size_t e) {
        return e + 1 < elements.size() ? elements[e + 1].first_run : index.media_runs.size();
    };
    const std::int64_t planned = index.media_run_count;
    context.outcome.total_segments = planned;
    // The files' sizes, when the scan tallied them: each element's with its run, and around
    // it the envelope a record file has.
    const std::vector<std::uint64_t>* sized =
        context.sizing != nullptr ? &context.sizing->media_run_bytes : nullptr;
    const std::uint64_t envelope = sized != nullptr ? record_envelope_bytes(context) : 0;

    // Walks element by element, run by run; an element media mode cannot split ends the walk
    // when it is reached, after the files of the elements before it. Each call gives the walk
    // from the start: one checks the room, one writes.
    const auto steps = [&]() -> SegmentSteps {
        return [&, e = std::size_t{0}, run = std::size_t{0},
                checked = false]() mutable -> std::optional<SegmentStep> {
            for (; e < elements.size(); ++e, checked = false) {
                const MediaElement& element = elements[e];
                if (!checked) {
                    if (std::optional<StepProblem> problem = element_problem(element)) {
                        return *problem;
                    }
                    checked = true;
                    run = element.first_run;
                }
                if (run == runs_end(e)) {
                    continue;
                }
                if (!index.odata_context) {
                    return stop_at(MediaStop::no_odata_context);
                }
                const auto j = static_cast<std::int64_t>(run - element.first_run);
                const auto name = media_segment_name(context.base_name, element.position, j,
                                                     context.compression());
                SegmentPlan plan{
                    context.output_dir / name,
                    SegmentData{context.input.text(), index.odata_context, index.media_runs[run],
                                RunHolder{element.element, element.media}, &context.input}};
                plan.bytes = sized != nullptr ? (*sized)[run] + envelope : 0;
                ++run;
                return plan;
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
    if (JobResult error = check_room(context.output_dir, room_steps(context, steps),
                                     index.max_depth, false, 1, context.sizes_wanted)) {
        return error;
    }
    if (context.sizes_wanted != nullptr && *context.sizes_wanted) {
        return std::nullopt; // the job tallies the sizes and comes back
    }
    const WritingEnd end = write_segments(context.writing(), steps(), report_written);
    if (end.problem) {
        return problem_message(*end.problem, context);
    }
    if (end.failure) {
        return end.failure;
    }
    // Having succeeded, the job split every element: element i's own files are i_0 up to the
    // last of its runs, and an element not indexed (empty "Media", or past the last) has none.
    const SegmentSet set{context.base_name, true, false, context.compression()};
    tell_older_files(context, set, [&](std::int64_t i) {
        const auto found = std::lower_bound(elements.begin(), elements.end(), i,
                                            [](const MediaElement& element, std::int64_t position) {
                                                return element.position < position;
                                            });
        if (found == elements.end() || found->position != i) {
            return std::int64_t{0};
        }
        const auto e = static_cast<std::size_t>(found - elements.begin());
        return static_cast<std::int64_t>(runs_end(e) - found->first_run);
    });
    return std::nullopt;
}

} // namespace tranchette
