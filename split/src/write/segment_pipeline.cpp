#include "write/segment_pipeline.h"

#include "input/passed_text.h"
#include "write/formatting_queue.h"
#include "write/pending_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

namespace tranchette {

namespace {

std::uint64_t run_size(const SegmentPlan& plan) {
    return plan.data.run.end - plan.data.run.begin;
}

} // namespace

std::size_t writing_threads(std::size_t requested) {
    if (requested == 0) {
        // hardware_concurrency is 0 where the system does not tell.
        constexpr std::size_t default_most = 8;
        return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, default_most);
    }
    return std::min(requested, max_writing_threads);
}

WritingEnd write_segments(const WritingContext& context, const SegmentSteps& next,
                          const std::function<void()>& report_written) {
    // The writers release the input they copy window by window; what is left of it behind a
    // file that is in place goes too, once a window of it has gathered (when pages go back: see
    // InputFile). A later file may read a little of it again: the envelope's "@odata.context", a
    // media element's other members.
    std::size_t released = 0;
    // A media element's other members are read again for each of its files, behind and ahead
    // of the runs. Their pages go once the files of the next element come: without that, they
    // (the system may cache a file in pieces of up to 2 MiB and map a whole piece at once) would
    // stay, element after element. Releasing them after every file instead would unmap them
    // and map them again for each file: measured, that doubled the time of a job of one media
    // entry a file.
    RunHolder element_in_use;
    bool holding_element = false;
    // The spool of a streamed input gives its room back behind the files as they are written
    // (see given_back_before), so that the job needs room for about the document once, not for
    // it and its files: from the first run on (what comes before it, the context or the members
    // before the array, is read again for every file, and what comes after the runs), in the
    // same windows. Not in media mode, whose elements' members are read again for each of their
    // files.
    std::optional<std::size_t> given_back_to;
    const auto written_through = [&](const SegmentPlan& plan) {
        if (plan.data.run.end >= released + passed_text_window) {
            context.input.release(released, plan.data.run.end);
            released = plan.data.run.end;
        }
        if (context.input.gives_back() && !context.keeps_input && !plan.data.element) {
            if (!given_back_to) {
                given_back_to = plan.data.run.begin;
            }
            if (plan.data.run.end >= *given_back_to + passed_text_window) {
                context.input.give_back(*given_back_to, plan.data.run.end);
                given_back_to =
                    plan.data.run.end / InputFile::give_back_block * InputFile::give_back_block;
            }
        }
        const RunHolder* element = plan.data.holder();
        if (holding_element &&
            (element == nullptr || element->value.begin != element_in_use.value.begin)) {
            context.input.release_touched(element_in_use.value.begin, element_in_use.array.begin);
            context.input.release_touched(element_in_use.array.end, element_in_use.value.end);
        }
        holding_element = element != nullptr;
        if (holding_element) {
            element_in_use = *element;
        }
    };
    PendingFiles pending(context, report_written);
    FormattingQueue queue(context, next); // after `pending`: its helper stops first
    for (;;) {
        while (std::optional<FormattedFile> formatted = queue.take_formatted()) {
            if (formatted->failure) {
                return {pending.fail_after(*formatted->failure)};
            }
            if (JobResult error =
                    pending.add(std::move(formatted->file), run_size(formatted->plan))) {
                return {error};
            }
            written_through(formatted->plan);
        }
        if (std::optional<PlansEnd> end = queue.end_reached()) {
            if (end->failure) {
                return {pending.fail_after(*end->failure)};
            }
            if (end->problem && context.renames_at_end) {
                return {pending.discard(), end->problem};
            }
            if (JobResult error = pending.commit()) {
                return {error};
            }
            return {std::nullopt, end->problem};
        }
        queue.format_next(context.buffer);
    }
}

} // namespace tranchette
