// Texts and rules every window shows the same way, whatever its widgets.
#pragma once

#include "split/split_job.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tranchette::front {

/// The window's title.
inline constexpr std::string_view window_title = "Tranchette";
/// The three row labels, top to bottom.
inline constexpr std::string_view input_label_text = "Select Input JSON File:";
inline constexpr std::string_view output_label_text = "Select Output Directory:";
inline constexpr std::string_view segment_size_label_text = "Set Segment Size (Records per/file):";
/// The captions of the buttons; the two main buttons are also known by them.
inline constexpr std::string_view split_button_text = "Split JSON";
inline constexpr std::string_view exit_button_text = "Exit";
inline constexpr std::string_view browse_button_text = "Browse";
/// The status line of a window that has run no job yet.
inline constexpr std::string_view initial_status = initial_status_text;
/// The event a window posts to itself once its job has ended (split_json has returned), after
/// every event the job posted.
inline constexpr std::string_view end_event = "-END KEY-";
/// The title of the error pop-ups.
inline constexpr std::string_view error_title = "Error";
/// The title of the pop-up that reports a job that did not fail.
inline constexpr std::string_view success_title = "Success";
/// The button of the success pop-up that shows the output folder.
inline constexpr std::string_view open_folder_text = "Open Folder";
/// The titles of the file chooser (input) and the folder chooser (output).
inline constexpr std::string_view input_chooser_title = "Select Input JSON File";
inline constexpr std::string_view output_chooser_title = "Select Output Directory";

/// "Successfully split JSON into {total_segments} segments in {total_time}seconds", the time
/// written by format_two_decimals and running into "seconds" without a space.
std::string success_message(std::int64_t total_segments, double seconds);

/// The title of the pop-up that follows "Success" when the output folder still holds older
/// segment files of the job's input (OlderSegmentFiles), and its two buttons: "Keep" is the
/// default, and what closing the pop-up means.
inline constexpr std::string_view older_files_title = "Older Segment Files";
inline constexpr std::string_view remove_button_text = "Remove";
inline constexpr std::string_view keep_button_text = "Keep";

/// What older segment files are, after their count in the texts that name them: files named by
/// the job's own pattern (the input's base name, its numbering and extension), which another
/// input of the same base name may have written as well.
inline constexpr std::string_view older_files_whose =
    "named like this job's that it did not write, whatever input made them";

/// "227 older segment files", or "1 older segment file".
std::string older_files_count(std::int64_t count);

/// The first and the last of the older files by name: "a_segment_6.json", "a_segment_6.json and
/// a_segment_7.json", or "a_segment_6.json to a_segment_232.json". Empty for none. Names are
/// written as shown_path writes them, here and in every text below.
std::string older_files_span(const OlderSegmentFiles& older);

/// The question of that pop-up: "The output folder still holds 227 older segment files named
/// like this job's that it did not write, whatever input made them: a_segment_6.json to
/// a_segment_232.json. Remove them, or keep them beside the new files?" ("1 older segment file",
/// "Remove it, or keep it" for one).
std::string older_files_question(const OlderSegmentFiles& older);

/// What the status line says once they were removed: "Removed 227 older segment files", or with
/// files that stayed "Removed 225 older segment files; 2 could not be removed".
std::string removal_status(const OlderFilesRemoval& removal);

/// The error pop-up after a removal that left files: "Could not remove 2 older segment files:",
/// then a line "{name}: {reason}" for each, the first ten, and "and {n} more" for the rest.
std::string removal_failures_message(const OlderFilesRemoval& removal);

/// What a window shows once the user chose to remove the older files.
struct RemovalShown {
    std::string status;               ///< the status line's text: removal_status
    std::optional<std::string> error; ///< when a file stayed: removal_failures_message
};

/// Removes `older` (remove_older_segment_files, which never touches anything else) and says
/// what the window shows of it.
RemovalShown remove_older_files(const OlderSegmentFiles& older);

/// What the progress bar (0 to 100) shows for a job's percentage: whole percents, a fraction cut
/// off rather than rounded up, so that the bar is full only when the work is all done; anything
/// not above 0 (NaN included) is 0, anything from 100 up is 100.
int progress_bar_value(double percent);

} // namespace tranchette::front
