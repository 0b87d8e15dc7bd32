#include "split_job.h"

#include "input/input_file.h"
#include "input/input_kind.h"
#include "job/split_modes.h"
#include "scan/path/array_at_path.h"
#include "scan/index_collection.h"
#include "scan/text_position.h"
#include "scan/size/written_sizes.h"
#include "folder/output_folder.h"
#include "folder/segment_name.h"
#include "folder/temporary_name.h"

#include <exception>
#include <limits>
#include <new>

namespace tranchette {

namespace {

JobResult run_job(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                  std::int64_t segment_size, const SplitOptions& options, JobReporter& reporter,
                  SplitOutcome& outcome, const std::atomic<bool>* stop_requested) {
    if (segment_size < 1) {
        return JobError{"segment size must be at least 1, got " + std::to_string(segment_size)};
    }
    const bool lines_input = options.input_format == SplitOptions::Format::json_lines;
    if (lines_input && options.path) {
        return JobError{"JSON Lines input takes no path: its lines are the entries to cut"};
    }
    // A general split, or JSON Lines, whose lines are the entries of an array that is the file.
    std::optional<ArrayAtPath> at_path;
    if (options.path || lines_input) {
        at_path.emplace();
        at_path->lines = lines_input;
        if (options.path) {
            if (JobResult error = parse_json_pointer(*options.path, at_path->pointer)) {
                return error;
            }
        }
    }
    reporter.update_status(std::string(opening_status_text));
    InputFile input;
    if (JobResult error = input.open(input_file)) {
        return error;
    }
    // An empty or UTF-16 file is named as such, not by the first byte the grammar refuses.
    if (JobResult error = check_input_kind(input_file, input.text())) {
        return error;
    }
    // Validating the whole document before the first file is written means an invalid
    // document, wherever its fault lies, leaves no file behind. The scan reads the file front
    // to back into small buffers (the system reads ahead of it), so only the few bytes it looks
    // up in the mapping come into the job's memory, and what lies behind the scan is released
    // (when pages go back: see InputFile); a stop request ends it within a step
    // (passed_text_step).
    const PassedText scanned = [&](std::size_t begin, std::size_t end) -> JobResult {
        input.release(begin, end);
        if (stop_was_requested(stop_requested)) {
            return JobError{stopped_message};
        }
        return std::nullopt;
    };
    const TextReader read = [&input](std::size_t offset, char* into, std::size_t size) {
        return input.read_at(offset, into, size);
    };
    CollectionIndex index;
    // With a size limit the validating pass cuts the runs by their size as written instead.
    std::optional<RunSizing> sizing;
    if (options.max_bytes != 0) {
        sizing.emplace();
        sizing->max_bytes = options.max_bytes;
        sizing->max_entries = segment_size;
        sizing->compact = options.format == SplitOptions::Format::json_lines;
        sizing->line_ending_size = sizing->compact ? 1 : line_ending.size();
    }
    const std::int64_t indexed_run_size =
        sizing ? std::numeric_limits<std::int64_t>::max() : segment_size;
    // Also fails when the input changed during the scan, whatever the scan made of it: a file
    // cut short reads as zeros from the cut on (and a read of it fails, which the fast scan
    // takes for a fault), so a fault the scan found there is none of the document's.
    const auto scan = [&]() -> JobResult {
        const JobResult error =
            index_collection(input.text(), indexed_run_size, index, scanned, read,
                             at_path ? &*at_path : nullptr, sizing ? &*sizing : nullptr);
        if (JobResult changed = input.check_unchanged()) {
            return changed;
        }
        return error;
    };
    if (JobResult error = scan()) {
        return error;
    }
    const std::filesystem::path base_name = segment_base_name(input_file);
    WriteBuffer buffer(write_buffer_size);
    OutputFolder folder;
    const auto context_for = [&](std::int64_t total_items) {
        return SplitContext{input,          index,       output_dir, base_name, total_items,
                            segment_size,   reporter,    outcome,    buffer,    stop_requested,
                            options,        scanned,     sizing ? &*sizing : nullptr, &folder};
    };
    // The folder is opened once, here, and held: every file the job makes, renames or removes
    // is reached through it. A folder that cannot be opened fails the first file, with the
    // system's reason. One job at a time writes the files of a base name in a folder; the files
    // an interrupted job left are removed only once this job holds that lock. A dry run touches
    // nothing.
    const auto prepare_folder = [&]() -> JobResult {
        if (options.dry_run || !folder.open(output_dir)) {
            return std::nullopt;
        }
        folder.protect(input.identity());
        if (JobResult error = folder.lock_base_name(base_name)) {
            return error;
        }
        return remove_leftover_temporaries(folder, base_name);
    };
    // The pass cut the runs by size for the envelope it worked out from what came before the
    // array. When more follows the array (members after it, a context after "value"), the
    // files' envelope is larger: the runs are cut again, by a second scan that is given it.
    // Then no entry may be too large for a file of its own.
    const auto cut_by_size = [&](std::uint64_t envelope) -> JobResult {
        if (!sizing) {
            return std::nullopt;
        }
        if (!sizing->compact && envelope != sizing->cut_for_envelope) {
            sizing->envelope_bytes = envelope;
            if (JobResult error = scan()) {
                return error;
            }
        }
        if (sizing->too_large) {
            return too_large_error(*sizing->too_large, sizing->max_bytes, input.text(), scanned);
        }
        return std::nullopt;
    };

    reporter.update_status(std::string(enumerating_status_text));
    if (at_path) {
        if (!at_path->found) {
            return JobError{at_path->problem + " at " +
                            describe_position(input.text(), at_path->problem_at, scanned)};
        }
        reporter.update_status(total_items_status_text(at_path->count));
        reporter.update_status(std::string(segmenting_status_text));
        if (at_path->count != 0) {
            if (JobResult error =
                    cut_by_size(path_envelope_bytes(context_for(at_path->count), *at_path))) {
                return error;
            }
        }
        if (JobResult error = prepare_folder()) {
            return error;
        }
        return split_path(context_for(at_path->count), *at_path);
    }

    std::int64_t total_items = 0;
    enum class Mode { undecided, records, media };
    Mode mode = Mode::undecided;
    if (index.first_has_media) {
        mode = Mode::media;
        total_items = index.first_media_count;
    } else if (index.value_count > 1) {
        mode = Mode::records;
        total_items = index.value_count;
    }
    if (mode != Mode::undecided) {
        reporter.update_status(total_items_status_text(total_items));
    }
    reporter.update_status(std::string(segmenting_status_text));
    if (mode == Mode::undecided) {
        return JobError{index.value_count == 0
                            ? "nothing to split: 'value' is absent or empty"
                            : "nothing to split: 'value' holds one element and it has no 'Media'"};
    }

    if (mode == Mode::media && options.format == SplitOptions::Format::json_lines) {
        return JobError{"JSON Lines are not written in media mode; give the path of the array "
                        "to cut instead"};
    }
    if (mode == Mode::media && options.dry_run) {
        return JobError{"a dry run is not available in media mode; give the path of the array "
                        "to cut instead"};
    }
    if (mode == Mode::media && options.max_bytes != 0) {
        return JobError{"a size limit per file does not apply in media mode; give the path of "
                        "the array to cut instead"};
    }
    if (mode == Mode::records) {
        if (JobResult error = cut_by_size(record_envelope_bytes(context_for(total_items)))) {
            return error;
        }
    }
    // A job that was killed, or a machine that stopped, may have left temporary files of this
    // input behind; this job writes every file again, so they can go.
    if (JobResult error = prepare_folder()) {
        return error;
    }
    const SplitContext context = context_for(total_items);
    return mode == Mode::records ? split_records(context) : split_media(context);
}

} // namespace

void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, JobReporter& reporter, SplitOutcome& outcome,
                const std::atomic<bool>* stop_requested) {
    split_json(input_file, output_dir, segment_size, SplitOptions{}, reporter, outcome,
               stop_requested);
}

void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, const SplitOptions& options, JobReporter& reporter,
                SplitOutcome& outcome, const std::atomic<bool>* stop_requested) {
    JobResult error;
    // Nothing may escape to the caller's thread: the few exceptions the standard library can
    // raise here (memory exhaustion above all) end the job like any other failure.
    try {
        error = run_job(input_file, output_dir, segment_size, options, reporter, outcome,
                        stop_requested);
    } catch (const std::bad_alloc&) {
        error = JobError{"not enough memory for '" + path_text(input_file) + "'"};
    } catch (const std::exception& exception) {
        error = JobError{exception.what()};
    }
    if (error) {
        outcome.exception_Occured = true;
        reporter.update_status(std::string(error_status_prefix) + error->message);
        return;
    }
    outcome.exception_Occured = false;
}

} // namespace tranchette
