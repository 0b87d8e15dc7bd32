// One split job run from the command line, from the prepared output folder to the exit status.
#pragma once

#include "split/split_job.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tranchette::cli {

/// The program's exit statuses.
enum ExitStatus : int {
    exit_done = 0,      ///< every segment file written
    exit_failed = 1,    ///< the job failed; its "Error: " line is the last line on the error stream
    exit_usage = 2,     ///< the command line is wrong; nothing was done
    exit_stopped = 130, ///< stopped by Ctrl-C, SIGTERM or Ctrl-Break (128 + SIGINT, as shells do)
};

/// What the command line asks for.
struct CommandLineRequest {
    /// As given; "-" for standard input.
    std::filesystem::path input_file;
    /// INPUT is "-": the document comes from standard input (SplitOptions::standard_input).
    bool standard_input = false;
    /// --name: the segment files' base name, instead of the one INPUT's name gives ("stdin" for
    /// standard input).
    std::optional<std::filesystem::path> base_name;
    std::filesystem::path output_dir;
    std::int64_t segment_size = 5000000;
    bool quiet = false;
    /// --path: the array to cut, as a JSON Pointer (mode detection off).
    std::optional<std::string> path;
    /// --max-bytes: the largest segment file, as written; 0 for no limit.
    std::uint64_t max_bytes = 0;
    /// --dry-run: validate and print the plan; write nothing, make no folder.
    bool dry_run = false;
    /// --format jsonl: JSON Lines files.
    bool json_lines = false;
    /// --input-format jsonl (or an input named .jsonl or .ndjson): JSON Lines input.
    bool json_lines_input = false;
    /// --replace: once the job has succeeded, remove the older segment files of its input.
    bool replace = false;
    /// --jobs: the threads the segment files are written on (SplitOptions::jobs); 0 for the
    /// default.
    unsigned jobs = 0;
    /// --compress: how each segment file is compressed (SplitOptions::compress).
    SplitOptions::Compression compress = {};
};

/// Runs one job for `request` on a thread of its own and waits for it, writing the job's status
/// texts (and on a terminal a progress line, see ConsoleReporter) to `errors`, and on success
/// "Split into N segment files in T s; output folder: DIR" ("1 segment file" for one) to `output`.
/// With `quiet` only "Error: " lines are written.
///
/// A dry run makes no folder and writes no file: it prints each planned file to `output` as
/// "NAME: N entries, B bytes", then "Dry run: F segment files, N entries, B bytes; nothing
/// written". With --compress the bytes are those before compression: "NAME: N entries, B bytes
/// before compression", and the last line ends "B bytes before compression; their compressed
/// sizes are known only once written; nothing written".
///
/// An empty array to cut writes nothing: the job's "Nothing to split: ..." line is all it says
/// (no summary), the folders made for it go again, and the status is exit_done.
///
/// When the output folder still holds older segment files (named as the job's own, numbers it
/// did not write, whatever input wrote them: OlderSegmentFiles), a note follows the summary on
/// `errors`: "Note: 'DIR' still holds N older segment files named like this job's that it did
/// not write, whatever input made them: FIRST to LAST; run again with --replace to remove
/// them". Paths and names in every line are shown as shown_path writes them (a control
/// character as "\n", "\t" or "\x1b"). With `replace` they are removed
/// instead, and "Removed N older segment files" goes to `output` (with "; K could not be
/// removed" when some stay, each then named on `errors` as "Error: cannot remove 'PATH':
/// REASON", and the exit status is exit_failed). With `replace` and `dry_run` nothing is
/// removed: each is listed on `output` as "NAME: older segment file, would be removed", then
/// "Dry run: N older segment files would be removed; nothing removed". With `quiet` only the
/// "Error: " lines are written. A job that fails or is stopped removes nothing.
///
/// The output folder is created when missing (see prepare_output_folder), unless the input is
/// neither standard input nor something that exists and is not a folder (a file, a FIFO,
/// /dev/stdin, a pipe such as <(zcat x.gz)): then the job itself reports the input's error, and
/// no folder is made for a job that cannot start. On a terminal the progress line shows the
/// reading of a streamed or compressed input (reading_line) before the files' progress.
///
/// A stop request (stop_requested()) reaches the job, which ends after the file it is writing;
/// before the job has started its first file of a plain input file the program ends at once
/// instead ("Error: stopped before any segment file was written"). An input read as a stream
/// (standard input, a FIFO, a pipe) or decompressed ends through the job, which removes the
/// temporary file it reads it into ("Error: stopped before all segment files were written"); a
/// read of a stream that waits for its writer looks at the stop request ten times a second.
/// Either way no incomplete or temporary file is left, and the files completed before stay.
/// Returns the exit status, and does not return at all when it ends the program early
/// (exit_stopped).
ExitStatus run_split(const CommandLineRequest& request, std::FILE* output, std::FILE* errors);

} // namespace tranchette::cli
