// The two ways a collection is cut into segment files.
#pragma once

#include "folder/older_segments.h"
#include "folder/output_folder.h"
#include "input/input_file.h"
#include "input/passed_text.h"
#include "job_error.h"
#include "scan/index/collection_index.h"
#include "scan/path/array_at_path.h"
#include "scan/size/written_sizes.h"
#include "split_job.h"
#include "write/segment_pipeline.h"
#include "write/write_buffer.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

namespace tranchette {

/// What both modes share: the validated document, where files go, and the job's links.
struct SplitContext {
    const InputFile& input;
    const CollectionIndex& index;
    std::filesystem::path output_dir;
    std::filesystem::path base_name; ///< segment_base_name of the input file
    std::int64_t total_items = 0;
    std::int64_t segment_size = 1;
    JobReporter& reporter;
    SplitOutcome& outcome;
    WriteBuffer& buffer;
    const std::atomic<bool>* stop_requested = nullptr;
    const SplitOptions& options;
    /// Tells what a pass over the input is done with, as validating does.
    const PassedText& passed;
    /// With a size limit: the runs the validating pass cut by size (none too large); without
    /// one, when the pass tallied the files' sizes: the runs of segment_size entries, or in
    /// media mode the sizes of the files of media_runs.
    const RunSizing* sizing = nullptr;
    /// The output folder held for the whole job, which every file is made in (output_dir is
    /// its path, for messages); not open in a dry run.
    const OutputFolder* folder = nullptr;
    /// Set by a mode, which then writes nothing and succeeds, when its files' sizes are needed
    /// for the room check and were not tallied (see check_room); null when they were.
    bool* sizes_wanted = nullptr;

    /// What the segment writer needs of the job.
    WritingContext writing() const {
        return {input,           buffer, stop_requested, folder, writing_threads(options.jobs),
                options.compress};
    }

    /// How the segment files are compressed (their names' suffix).
    SegmentCompression compression() const { return options.compress.kind; }
};

/// The steps check_room walks before the first file: `steps` as they are, or, when the job
/// compresses, with each plan's size set to one byte. What a compressed file takes is known
/// only once it is written; what is sure is its name, its slot in the folder and one block.
inline std::function<SegmentSteps()> room_steps(const SplitContext& context,
                                                std::function<SegmentSteps()> steps) {
    if (context.compression() == SegmentCompression::none) {
        return steps;
    }
    return [steps = std::move(steps)]() -> SegmentSteps {
        return [next = steps()]() -> std::optional<SegmentStep> {
            std::optional<SegmentStep> step = next();
            if (step) {
                if (auto* plan = std::get_if<SegmentPlan>(&*step)) {
                    plan->bytes = 1;
                }
            }
            return step;
        };
    };
}

/// Record mode: one file per run of "value" elements, named "{base}_segment_{k}.json" from 1,
/// each followed by "-UPDATE_PROGRESS-" (the unrounded percentage of runs written) and
/// "Total Items: {n} Processed: {p}%". Sets total_segments after the last file; a failure leaves
/// it untouched and the earlier files in place.
[[nodiscard]] JobResult split_records(const SplitContext& context);

/// What the record-mode file of `run` holds.
SegmentData record_data(const SplitContext& context, Span run);

/// The bytes of a record-mode file around its run (its envelope), as written.
std::uint64_t record_envelope_bytes(const SplitContext& context);

/// Media mode: for each element, one file per run of its "Media", named
/// "{base}_segment_{i}_{j}.json" from 0, each holding a copy of the element with "Media" set to
/// the run, followed by "-UPDATE_PROGRESS-" (the percentage of planned files, rounded to two
/// decimals) and "Processed: {p}% of {n} Total Items". Sets total_segments to the planned count
/// before the first file. Fails with "'Media'" at an element without "Media", and with
/// "'@odata.context'" before the first file when the document has none.
[[nodiscard]] JobResult split_media(const SplitContext& context);

/// A general split: one file per run of the array `path` names, named as in record mode, each
/// holding the document with that array replaced by the run, with record mode's progress
/// texts; for JSON Lines input the document is the array of the lines. Runs hold segment-size
/// entries, or, with a size limit, those of context.sizing. An empty array writes no file:
/// "Nothing to split: the array '<path>' is empty", and success with total_segments 0.
[[nodiscard]] JobResult split_path(const SplitContext& context, const ArrayAtPath& path);

/// The bytes of a general split's file around its run (its envelope), as written.
std::uint64_t path_envelope_bytes(const SplitContext& context, const ArrayAtPath& path);

/// Once a mode has succeeded, or a dry run has planned: tells options.older_segment_files, when
/// it is set, the files of `set` in the output folder that the job did not write (by `written`),
/// if there are any. Never fails the job: a folder that cannot be read, or a stop request while
/// it is listed, tells nothing.
void tell_older_files(const SplitContext& context, const SegmentSet& set,
                      const FilesWritten& written);

/// What record mode and a general split share: files "{base}_segment_{k}.json" (".jsonl" for
/// JSON Lines) for k from 1, one for each run. The runs are those of context.sizing when it is
/// set, otherwise `runs_by_count`, segment-size entries each of `entries` in all; `data_for`
/// gives a file's content from its run. Writes them (a dry run plans them) with record mode's
/// progress texts after each, sets total_segments after the last, then tells the older files
/// of the set. A failure leaves total_segments untouched and the earlier files in place.
[[nodiscard]] JobResult split_numbered(const SplitContext& context,
                                       const std::vector<Span>& runs_by_count, std::int64_t entries,
                                       const std::function<SegmentData(Span)>& data_for);

/// A dry run: tells options.planned_file about each file `steps` yields (with `bytes`, when
/// not 0, as its size; otherwise the size found by formatting it without writing), sets
/// total_segments to their number, and writes nothing. Ends as write_segments does: at a stop,
/// or at the first step that is a problem, which it returns for the mode to describe.
[[nodiscard]] WritingEnd plan_only(const SplitContext& context, const SegmentSteps& steps);

} // namespace tranchette
