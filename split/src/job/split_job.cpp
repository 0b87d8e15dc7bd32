#include "split_job.h"

#include "folder/output_folder.h"
#include "folder/room_check.h"
#include "folder/segment_name.h"
#include "folder/temporary_name.h"
#include "input/input_file.h"
#include "input/input_kind.h"
#include "job/document_as_it_comes.h"
#include "job/lines_as_they_come.h"
#include "job/split_modes.h"
#include "job/streamed_input.h"
#include "scan/index_collection.h"
#include "scan/path/array_at_path.h"
#include "scan/size/written_sizes.h"
#include "scan/text_position.h"
#include "write/compressed_output.h"

#include <exception>
#include <limits>
#include <new>

namespace tranchette {

namespace {

// One job: what it was asked, and what its steps found so far. It stays where it is made: the
// input's callbacks refer to it.
struct JobRun {
    const std::filesystem::path& input_file;
    const std::filesystem::path& output_dir;
    std::int64_t segment_size;
    const SplitOptions& options;
    JobReporter& reporter;
    SplitOutcome& outcome;
    const std::atomic<bool>* stop_requested;

    // A general split, or JSON Lines, whose lines are the entries of an array that is the file.
    std::optional<ArrayAtPath> at_path{};
    // With a size limit the validating pass cuts the runs by their size as written instead;
    // without one, it may tally the sizes of the runs cut by count, for the room check.
    std::optional<RunSizing> sizing{};
    // The room check wants the sizes the scan did not tally.
    bool sizes_wanted = false;
    InputFile input{};
    CollectionIndex index{};
    // The scan reads the file front to back into small buffers (the system reads ahead of it),
    // so only the few bytes it looks up in the mapping come into the job's memory, and what lies
    // behind the scan is released (when pages go back: see InputFile); a stop request ends it
    // within a step (passed_text_step).
    PassedText scanned = [this](std::size_t begin, std::size_t end) -> JobResult {
        input.release(begin, end);
        if (stop_was_requested(stop_requested)) {
            return JobError{stopped_message};
        }
        return std::nullopt;
    };
    // Once the input is valid: the files' base name, the buffer they are written through, and
    // the folder they go into.
    std::filesystem::path base_name{};
    std::optional<WriteBuffer> buffer{};
    OutputFolder folder{};
    // A stream split as it was read (split_lines_as_they_come, split_document_as_it_comes).
    bool split_as_read = false;
    // A JSON document from a stream, validated as it was read (split_document_as_it_comes).
    bool validated_as_read = false;
};

// What the job splits, once the scan has told.
enum class Mode { path, records, media };

// Refuses a request no input can satisfy, and reads what it asks for: the path, the size limit.
JobResult check_request(JobRun& job) {
    if (job.segment_size < 1) {
        return JobError{"segment size must be at least 1, got " + std::to_string(job.segment_size)};
    }
    const SplitOptions& options = job.options;
    const bool lines_input = options.input_format == SplitOptions::Format::json_lines;
    if (lines_input && options.path) {
        return JobError{"JSON Lines input takes no path: its lines are the entries to cut"};
    }
    if (options.path || lines_input) {
        job.at_path.emplace();
        job.at_path->lines = lines_input;
        if (options.path) {
            if (JobResult error = parse_json_pointer(*options.path, job.at_path->pointer)) {
                return error;
            }
        }
    }
    if (options.base_name) {
        const std::filesystem::path::string_type& name = options.base_name->native();
        if (name.empty() || *options.base_name == "." || *options.base_name == ".." ||
            options.base_name->has_parent_path() || options.base_name->has_root_path()) {
            return JobError{"the segment files' base name must be a file name without a folder, "
                            "got '" +
                            path_text(*options.base_name) + "'"};
        }
        job.base_name = *options.base_name;
    } else {
        job.base_name = options.standard_input ? std::filesystem::path("stdin")
                                               : segment_base_name(job.input_file);
    }
    if (JobResult error = check_compression(options.compress)) {
        return error;
    }
    if (options.max_bytes != 0 && options.compress.kind != SegmentCompression::none) {
        // The limit is counted on the text as written, which a compressed file is not.
        return JobError{"a size limit does not go with compressed segment files: their "
                        "compressed sizes are known only once written"};
    }
    if (options.max_bytes != 0) {
        job.sizing.emplace();
        job.sizing->max_bytes = options.max_bytes;
        job.sizing->max_entries = job.segment_size;
        job.sizing->compact = options.format == SplitOptions::Format::json_lines;
        job.sizing->line_ending_size = job.sizing->compact ? 1 : line_ending.size();
    }
    return std::nullopt;
}

// The validating pass over the whole input, which fills the index (and the runs cut by size).
// Also fails when the input changed during the scan, whatever the scan made of it: a file cut
// short reads as zeros from the cut on (and a read of it fails, which the fast scan takes for a
// fault), so a fault the scan found there is none of the document's.
// Runs cut by size replace those of segment-size entries; runs tallied by count are those.
std::int64_t indexed_run_size(const JobRun& job) {
    return job.sizing && job.sizing->max_bytes != RunSizing::no_limit
               ? std::numeric_limits<std::int64_t>::max()
               : job.segment_size;
}

JobResult scan(JobRun& job) {
    const TextReader read = [&job](std::size_t offset, char* into, std::size_t size) {
        return job.input.read_at(offset, into, size);
    };
    const JobResult error =
        index_collection(job.input.text(), indexed_run_size(job), job.index, job.scanned, read,
                         job.at_path ? &*job.at_path : nullptr, job.sizing ? &*job.sizing : nullptr,
                         static_cast<unsigned>(writing_threads(job.options.jobs)));
    if (JobResult changed = job.input.check_unchanged()) {
        return changed;
    }
    return error;
}

JobResult prepare_folder(JobRun& job);
SplitContext context_for(JobRun& job, std::int64_t total_items);
void tally_sizes(JobRun& job);

// A streamed or compressed input is read once, into the spool, before it is validated: in the
// output folder, held and locked as for the files (the spool is as large as the document, and
// goes where the files go); a dry run, which touches no folder, puts it in the output folder
// when it opens without taking its lock, and else in the system's temporary folder. JSON Lines
// need nothing that comes later to write a file: they are split as they are read, where the
// spool can be followed; a JSON document is then validated as it is read, and in record mode
// split as it is read too.
JobResult read_stream(JobRun& job) {
    if (!job.options.dry_run) {
        if (JobResult error = prepare_folder(job)) {
            return error;
        }
        InputSpool spool(job.input, job.folder);
        if (JobResult error = spool.create(job.base_name)) {
            return error;
        }
        if (spool.follow(followed_spool_reserve)) {
            if (job.at_path && job.at_path->lines) {
                job.split_as_read = true;
                job.buffer.emplace(write_buffer_size);
                return split_lines_as_they_come(context_for(job, 0), spool);
            }
            // The document's size is known only at its end: the sizes are tallied for the room
            // check whatever it is, on the scan's thread, which waits for the stream anyway.
            if (!job.sizing && job.options.compress.kind == SegmentCompression::none) {
                tally_sizes(job);
            }
            job.buffer.emplace(write_buffer_size);
            AsItCame how = AsItCame::not_valid;
            JobResult error = split_document_as_it_comes(
                context_for(job, 0), job.input, spool,
                DocumentScan{indexed_run_size(job), job.index, job.scanned,
                             job.at_path ? &*job.at_path : nullptr,
                             job.sizing ? &*job.sizing : nullptr},
                how);
            job.split_as_read = how == AsItCame::split;
            job.validated_as_read = how == AsItCame::validated;
            return error;
        }
        return spool.fill(job.options, job.stop_requested);
    }
    OutputFolder spool_folder;
    if (!spool_folder.open(job.output_dir)) {
        spool_folder.open(std::filesystem::temp_directory_path());
    }
    return spool_input(job.input, spool_folder, job.base_name, job.options, job.stop_requested);
}

// The sizes of the files as written, tallied by the scan by count, for the room check.
void tally_sizes(JobRun& job) {
    job.sizing = sizing_by_count(job.segment_size, line_ending.size(),
                                 job.options.format == SplitOptions::Format::json_lines);
}

// Opens the input and validates it. Validating the whole document before the first file is
// written means an invalid document, wherever its fault lies, leaves no file behind.
JobResult open_and_validate(JobRun& job) {
    job.reporter.update_status(std::string(opening_status_text));
    if (JobResult error = job.options.standard_input ? job.input.open_standard_input()
                                                     : job.input.open(job.input_file)) {
        return error;
    }
    if (job.input.streamed()) {
        if (JobResult error = read_stream(job)) {
            return error;
        }
        if (job.split_as_read || job.validated_as_read) {
            return std::nullopt;
        }
    }
    // An empty or UTF-16 file is named as such, not by the first byte the grammar refuses.
    if (JobResult error = check_input_kind(job.input.shown_name(), job.input.text())) {
        return error;
    }
    // Tallying costs the scan a little; the room check needs the sizes only when the files may
    // not fit by its quick bound, which the input's size tells about before the scan (when the
    // document is deeper than assumed, the check asks for them later). A compressed file's
    // size is known only once it is written: the check counts it as a slot and a block.
    if (!job.sizing && !job.options.dry_run &&
        job.options.compress.kind == SegmentCompression::none &&
        sizes_may_matter(job.output_dir, job.input.text().size())) {
        tally_sizes(job);
    }
    return scan(job);
}

// What the job splits and how many items it counts, told to the reporter; fails when the
// document gives nothing to split, or the request asks what the mode cannot do.
JobResult decide_mode(JobRun& job, Mode& mode, std::int64_t& total_items) {
    JobReporter& reporter = job.reporter;
    reporter.update_status(std::string(enumerating_status_text));
    if (job.at_path) {
        if (!job.at_path->found) {
            return JobError{
                job.at_path->problem + " at " +
                describe_position(job.input.text(), job.at_path->problem_at, job.scanned)};
        }
        mode = Mode::path;
        total_items = job.at_path->count;
        reporter.update_status(total_items_status_text(total_items));
        reporter.update_status(std::string(segmenting_status_text));
        return std::nullopt;
    }
    const CollectionIndex& index = job.index;
    if (index.first_has_media) {
        mode = Mode::media;
        total_items = index.first_media_count;
    } else if (index.value_count > 1) {
        mode = Mode::records;
        total_items = index.value_count;
    } else {
        reporter.update_status(std::string(segmenting_status_text));
        return JobError{index.value_count == 0
                            ? "nothing to split: 'value' is absent or empty"
                            : "nothing to split: 'value' holds one element and it has no 'Media'"};
    }
    reporter.update_status(total_items_status_text(total_items));
    reporter.update_status(std::string(segmenting_status_text));
    if (mode == Mode::media && job.options.format == SplitOptions::Format::json_lines) {
        return JobError{"JSON Lines are not written in media mode; give the path of the array "
                        "to cut instead"};
    }
    if (mode == Mode::media && job.options.dry_run) {
        return JobError{"a dry run is not available in media mode; give the path of the array "
                        "to cut instead"};
    }
    if (mode == Mode::media && job.options.max_bytes != 0) {
        return JobError{"a size limit per file does not apply in media mode; give the path of "
                        "the array to cut instead"};
    }
    return std::nullopt;
}

SplitContext context_for(JobRun& job, std::int64_t total_items) {
    return SplitContext{job.input,
                        job.index,
                        job.output_dir,
                        job.base_name,
                        total_items,
                        job.segment_size,
                        job.reporter,
                        job.outcome,
                        *job.buffer,
                        job.stop_requested,
                        job.options,
                        job.scanned,
                        job.sizing ? &*job.sizing : nullptr,
                        &job.folder,
                        job.sizing ? nullptr : &job.sizes_wanted};
}

// The pass cut the runs by size for the envelope it worked out from what came before the
// array. When more follows the array (members after it, a context after "value"), the files'
// envelope is larger: the runs are cut again, by a second scan that is given it. Then no entry
// may be too large for a file of its own.
JobResult cut_by_size(JobRun& job, std::uint64_t envelope) {
    if (!job.sizing) {
        return std::nullopt;
    }
    RunSizing& sizing = *job.sizing;
    if (sizing.max_bytes == RunSizing::no_limit) {
        if (!sizing.compact) {
            size_for_envelope(sizing, envelope); // the runs by count stand
        }
        return std::nullopt;
    }
    if (!sizing.compact && envelope != sizing.cut_for_envelope) {
        sizing.envelope_bytes = envelope;
        if (JobResult error = scan(job)) {
            return error;
        }
    }
    if (sizing.too_large) {
        return too_large_error(*sizing.too_large, sizing.max_bytes, job.input.text(), job.scanned);
    }
    return std::nullopt;
}

// Cuts the runs of the array the mode splits by size, if the request limits it: the entries of
// the array a path names (none to cut when it is empty), or the elements of "value". Media mode
// takes no size limit.
JobResult cut_mode_by_size(JobRun& job, Mode mode, std::int64_t total_items) {
    if (mode == Mode::path && job.at_path->count != 0) {
        return cut_by_size(job, path_envelope_bytes(context_for(job, total_items), *job.at_path));
    }
    if (mode == Mode::records) {
        return cut_by_size(job, record_envelope_bytes(context_for(job, total_items)));
    }
    return std::nullopt;
}

// The folder is opened once, here, and held: every file the job makes, renames or removes is
// reached through it. A folder that cannot be opened fails the first file, with the system's
// reason. One job at a time writes the files of a base name in a folder; the files an
// interrupted job left (a job that was killed, or a machine that stopped, may have left
// temporary files of this input behind; this job writes every file again, so they can go) are
// removed only once this job holds that lock. A dry run touches nothing.
JobResult prepare_folder(JobRun& job) {
    if (job.options.dry_run || job.folder.is_open() || !job.folder.open(job.output_dir)) {
        return std::nullopt;
    }
    job.folder.protect(job.input.identity());
    if (JobResult error = job.folder.lock_base_name(job.base_name)) {
        return error;
    }
    return remove_leftover_temporaries(job.folder, job.base_name);
}

// Writes the segment files of the mode.
JobResult write_files(JobRun& job, Mode mode, std::int64_t total_items) {
    const SplitContext context = context_for(job, total_items);
    switch (mode) {
    case Mode::path:
        return split_path(context, *job.at_path);
    case Mode::records:
        return split_records(context);
    case Mode::media:
        return split_media(context);
    }
    return std::nullopt;
}

JobResult run_job(JobRun& job) {
    if (JobResult error = check_request(job)) {
        return error;
    }
    if (JobResult error = open_and_validate(job)) {
        return error;
    }
    if (job.split_as_read) {
        return std::nullopt;
    }
    job.buffer.emplace(write_buffer_size);
    Mode mode = Mode::records;
    std::int64_t total_items = 0;
    if (JobResult error = decide_mode(job, mode, total_items)) {
        return error;
    }
    if (JobResult error = cut_mode_by_size(job, mode, total_items)) {
        return error;
    }
    if (JobResult error = prepare_folder(job)) {
        return error;
    }
    if (JobResult error = write_files(job, mode, total_items)) {
        return error;
    }
    if (!job.sizes_wanted) {
        return std::nullopt;
    }
    // The quick bound of a document deeper than assumed does not fit: a second scan tallies
    // the sizes, and the mode checks the room by them before it writes.
    tally_sizes(job);
    if (JobResult error = scan(job)) {
        return error;
    }
    if (JobResult error = cut_mode_by_size(job, mode, total_items)) {
        return error;
    }
    return write_files(job, mode, total_items);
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
        JobRun job{input_file, output_dir, segment_size,  options,
                   reporter,   outcome,    stop_requested};
        error = run_job(job);
    } catch (const std::bad_alloc&) {
        error = JobError{"not enough memory for " + (options.standard_input
                                                         ? std::string("standard input")
                                                         : "'" + path_text(input_file) + "'")};
    } catch (const std::exception& exception) {
        error = JobError{exception.what()};
    }
    if (error) {
        outcome.exception_Occured = true;
        reporter.update_status(error_status_text(error->message));
        return;
    }
    outcome.exception_Occured = false;
}

} // namespace tranchette
