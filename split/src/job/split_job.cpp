#include "split_job.h"

#include "scan/collection_index.h"
#include "input/input_file.h"
#include "input/input_kind.h"
#include "write/segment_name.h"
#include "job/split_modes.h"
#include "write/temporary_name.h"

#include <exception>
#include <new>

namespace tranchette {

namespace {

JobResult run_job(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                  std::int64_t segment_size, JobReporter& reporter, SplitOutcome& outcome,
                  const std::atomic<bool>* stop_requested) {
    if (segment_size < 1) {
        return JobError{"segment size must be at least 1, got " + std::to_string(segment_size)};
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
    // up in the mapping come into the job's memory, and what lies behind the scan is released;
    // a stop request ends it within a step (passed_text_step).
    const PassedText scanned = [&](std::size_t begin, std::size_t end) -> JobResult {
        input.release(begin, end);
        if (stop_requested != nullptr && stop_requested->load(std::memory_order_relaxed)) {
            return JobError{stopped_message};
        }
        return std::nullopt;
    };
    const TextReader read = [&input](std::size_t offset, char* into, std::size_t size) {
        return input.read_at(offset, into, size);
    };
    CollectionIndex index;
    if (JobResult error = index_collection(input.text(), segment_size, index, scanned, read)) {
        return error;
    }
    if (JobResult error = input.check_unchanged()) {
        return error;
    }

    std::int64_t total_items = 0;
    reporter.update_status(std::string(enumerating_status_text));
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

    // A job that was killed, or a machine that stopped, may have left temporary files of this
    // input behind; this job writes every file again, so they can go.
    const std::filesystem::path base_name = segment_base_name(input_file);
    remove_leftover_temporaries(output_dir, base_name);

    WriteBuffer buffer(write_buffer_size);
    const SplitContext context{input,    index,   output_dir, base_name,     total_items,
                               reporter, outcome, buffer,     stop_requested};
    return mode == Mode::records ? split_records(context) : split_media(context);
}

} // namespace

void split_json(const std::filesystem::path& input_file, const std::filesystem::path& output_dir,
                std::int64_t segment_size, JobReporter& reporter, SplitOutcome& outcome,
                const std::atomic<bool>* stop_requested) {
    JobResult error;
    // Nothing may escape to the caller's thread: the few exceptions the standard library can
    // raise here (memory exhaustion above all) end the job like any other failure.
    try {
        error = run_job(input_file, output_dir, segment_size, reporter, outcome, stop_requested);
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
