#include "cli/run_split.h"

#include "cli/console.h"
#include "cli/console_reporter.h"
#include "cli/output_folder.h"
#include "cli/stop_signal.h"
#include "front/job_runner.h"
#include "front/path_kind.h"
#include "front/window_texts.h"
#include "split/split_job.h"

#include <string>

namespace tranchette::cli {

namespace {

// How often the main thread looks at the stop request and moves the progress line on.
constexpr auto poll_interval = std::chrono::milliseconds(100);

void write_line(std::FILE* stream, const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// A failure of the command line's own, on the line the job's failures take: "Error: <failure>".
void write_error_line(std::FILE* stream, const std::string& failure) {
    write_line(stream, error_status_text(failure));
}

std::string older_files_note(const OlderSegmentFiles& older) {
    return "Note: '" + shown_path(older.output_dir) + "' still holds " +
           front::older_files_count(static_cast<std::int64_t>(older.files.size())) + " " +
           std::string(front::older_files_whose) + ": " + front::older_files_span(older) +
           "; run again with --replace to remove " + (older.files.size() == 1 ? "it" : "them");
}

// --replace once the job has succeeded: removes the older files, or with --dry-run lists them.
ExitStatus replace_older_files(const CommandLineRequest& request, const OlderSegmentFiles& older,
                               std::FILE* output, std::FILE* errors) {
    if (request.dry_run) {
        if (!request.quiet) {
            for (const OlderSegmentFile& file : older.files) {
                write_line(output,
                           shown_path(file.name) + ": older segment file, would be removed");
            }
            write_line(output,
                       "Dry run: " +
                           front::older_files_count(static_cast<std::int64_t>(older.files.size())) +
                           " would be removed; nothing removed");
        }
        return exit_done;
    }
    const OlderFilesRemoval removal = remove_older_segment_files(older);
    if (!request.quiet) {
        write_line(output, front::removal_status(removal));
    }
    for (const RemovalFailure& failure : removal.failures) {
        write_error_line(errors, "cannot remove '" + shown_path(older.output_dir / failure.name) +
                                     "': " + failure.reason);
    }
    return removal.failures.empty() ? exit_done : exit_failed;
}

// True when the job can be given `input` to read: anything that exists and is not a folder. A
// FIFO, a character device such as /dev/stdin or a pipe from <(zcat x.gz) is read as a stream.
bool names_readable_input(const std::filesystem::path& input) {
    // Asked of the system itself first: MinGW's stat, behind std::filesystem's status, refuses
    // "\\?\" paths.
    if (front::names_regular_file(input)) {
        return true;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(input, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

ExitStatus run_split(const CommandLineRequest& request, std::FILE* output, std::FILE* errors) {
    const bool plain_file =
        !request.standard_input && front::names_regular_file(request.input_file);
    // Read once, front to back, as it arrives: nothing else can be asked of it meanwhile.
    const bool stream =
        !plain_file && (request.standard_input || names_readable_input(request.input_file));
    const bool input_exists = plain_file || stream;
    std::vector<std::filesystem::path> created_folders;
    if (input_exists && !request.dry_run) {
        if (const std::optional<std::string> failure =
                prepare_output_folder(request.output_dir, created_folders)) {
            write_error_line(errors, *failure);
            return exit_failed;
        }
    }
    std::error_code error;
    const std::uintmax_t input_bytes =
        plain_file ? std::filesystem::file_size(request.input_file, error) : 0;

    const auto start = ConsoleReporter::Clock::now();
    ConsoleReporter reporter(errors, {request.quiet, is_terminal(errors)}, error ? 0 : input_bytes,
                             start);
    SplitOptions options;
    options.path = request.path;
    options.max_bytes = request.max_bytes;
    options.jobs = request.jobs;
    options.compress = request.compress;
    // A compressed file's size is known only once it is written: a plan gives the text's.
    const std::string before_compression =
        request.compress.kind != SegmentCompression::none ? " before compression" : "";
    options.dry_run = request.dry_run;
    if (request.json_lines) {
        options.format = SplitOptions::Format::json_lines;
    }
    if (request.json_lines_input) {
        options.input_format = SplitOptions::Format::json_lines;
    }
    options.standard_input = request.standard_input;
    options.base_name = request.base_name;
    options.input_read = [&reporter](const InputProgress& progress) {
        reporter.input_read(progress);
    };
    std::int64_t planned_entries = 0;
    std::uint64_t planned_bytes = 0;
    options.planned_file = [&](const PlannedFile& file) {
        planned_entries += file.entries;
        planned_bytes += file.bytes;
        if (!request.quiet) {
            write_line(output, shown_path(file.name) + ": " + std::to_string(file.entries) +
                                   (file.entries == 1 ? " entry, " : " entries, ") +
                                   std::to_string(file.bytes) + " bytes" + before_compression);
        }
    };
    front::JobRunner runner;
    stop_job_on_signal(&runner);
    const std::optional<std::string> failure = runner.start(
        {request.input_file, request.output_dir, request.segment_size, options}, reporter, {});
    if (failure) {
        stop_job_on_signal(nullptr);
        reporter.finish();
        remove_created_folders(created_folders);
        write_error_line(errors, *failure);
        return exit_failed;
    }
    while (!runner.wait_for(poll_interval)) {
        if (stop_requested().load()) {
            runner.request_stop();
            if (!stream) {
                reporter.exit_if_nothing_written("stopped before any segment file was written",
                                                 exit_stopped,
                                                 [&] { remove_created_folders(created_folders); });
            }
        }
        reporter.redraw();
    }
    stop_job_on_signal(nullptr);
    const front::JobEnd end = runner.finish();
    reporter.finish();
    const SplitOutcome& outcome = end.outcome;
    const double seconds = end.seconds;

    if (outcome.exception_Occured) {
        // Folders it made stay only when they hold something: the files written before the
        // failure, which stay.
        remove_created_folders(created_folders);
        // A job that fails for another reason after a stop request was about to end anyway.
        return stop_requested().load() ? exit_stopped : exit_failed;
    }
    // An empty array: the job's "Nothing to split" line says it all, and the folders made for
    // it are empty.
    const bool nothing_written = !request.dry_run && outcome.total_segments == 0;
    if (nothing_written) {
        remove_created_folders(created_folders);
    }
    if (!request.quiet && request.dry_run) {
        const std::int64_t files = outcome.total_segments;
        write_line(output, "Dry run: " + std::to_string(files) +
                               (files == 1 ? " segment file, " : " segment files, ") +
                               std::to_string(planned_entries) +
                               (planned_entries == 1 ? " entry, " : " entries, ") +
                               std::to_string(planned_bytes) + " bytes" + before_compression +
                               (before_compression.empty()
                                    ? ""
                                    : "; their compressed sizes are known only once written") +
                               "; nothing written");
    } else if (!request.quiet && !nothing_written) {
        const std::int64_t files = outcome.total_segments;
        write_line(output, "Split into " + std::to_string(files) +
                               (files == 1 ? " segment file in " : " segment files in ") +
                               format_two_decimals(seconds) +
                               " s; output folder: " + shown_path(request.output_dir));
    }
    const OlderSegmentFiles& older = end.older_files;
    if (older.files.empty()) {
        return exit_done;
    }
    if (request.replace) {
        return replace_older_files(request, older, output, errors);
    }
    if (!request.quiet) {
        write_line(errors, older_files_note(older));
    }
    return exit_done;
}

} // namespace tranchette::cli
