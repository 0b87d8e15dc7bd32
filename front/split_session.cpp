#include "front/split_session.h"

#include "front/split_request.h"
#include "front/window_texts.h"

#include <variant>

namespace tranchette::front {

void SplitSession::split(const std::filesystem::path& input_file,
                         const std::filesystem::path& output_dir,
                         std::string_view segment_size_text, JobReporter& reporter) {
    if (runner_.running()) {
        return;
    }
    // Only the first failing check is reported; the window's fields keep what the user typed.
    const auto checked = check_split_request(input_file, output_dir, segment_size_text);
    if (const auto* error = std::get_if<RequestError>(&checked)) {
        view_.show_error(std::string(error->text));
        return;
    }
    output_dir_ = output_dir;
    view_.enable_split(false);
    // Posted after every status text and progress event of the job, so the window handles it
    // after them, and after the outcome is complete.
    const auto failure = runner_.start(std::get<SplitRequest>(checked), reporter, [&reporter] {
        reporter.post_event(std::string(end_event), 0);
    });
    if (failure) {
        view_.enable_split(true);
        view_.show_status(error_status_text(*failure));
    }
}

void SplitSession::job_status(const std::string& text) {
    view_.show_status(text);
}

void SplitSession::job_event(std::string_view key, double payload) {
    if (key == update_progress_event) {
        view_.show_progress(progress_bar_value(payload));
    } else if (key == end_event) {
        finish_job();
    }
    // Any other event is ignored.
}

void SplitSession::finish_job() {
    const JobEnd end = runner_.finish();
    if (!end.outcome.exception_Occured) {
        view_.show_success(success_message(end.outcome.total_segments, end.seconds), output_dir_);
        if (!view_.closed()) {
            offer_to_remove(end.older_files);
        }
    }
    if (!view_.closed()) {
        view_.enable_split(true);
    }
}

void SplitSession::offer_to_remove(const OlderSegmentFiles& older) {
    if (older.files.empty() ||
        view_.ask_about_older_files(older_files_question(older)) != OlderFilesAnswer::remove) {
        return;
    }
    const RemovalShown shown = remove_older_files(older);
    view_.show_status(shown.status);
    if (shown.error) {
        view_.show_error(*shown.error);
    }
}

} // namespace tranchette::front
