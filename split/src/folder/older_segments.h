// Segment files of an earlier job left in the output folder: the names of one job's set, the
// files of that set the job did not write, and their removal (remove_older_segment_files, in
// split_job.h).
#pragma once

#include "folder/output_folder.h"
#include "folder/segment_name.h"
#include "split_job.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace tranchette {

/// The names one job gives its segment files.
struct SegmentSet {
    std::filesystem::path base; ///< segment_base_name of the input
    /// `{base}_segment_{i}_{j}.json` with i and j from 0; otherwise `{base}_segment_{n}.json`
    /// with n from 1.
    bool media = false;
    bool json_lines = false; ///< ".jsonl" rather than ".json" (never in media mode)
    /// The job's own compression suffix. The set holds the names of every compression (none,
    /// ".gz", ".zst"): a job that changes its compression still finds the files an earlier
    /// job of the same base left, which are older files whatever their numbers.
    SegmentCompression compression = SegmentCompression::none;
};

/// The numbers of `name` (a file name, no folder) when it is exactly a name that `set` gives
/// with some compression: record_segment_name or media_segment_name of its base with some
/// numbers, written as they write them (no leading zero, no sign; from 1 for one number; the
/// suffix ".gz" or ".zst" or none), and, on Windows, compared as the system compares file names
/// (same_file_name: case ignored). Nothing for any other name: another base, the other mode's
/// numbering, another extension, anything before or after.
std::optional<SegmentName> numbers_in_set(const std::filesystem::path& name, const SegmentSet& set);

/// True when the file `numbers` name is not one of the job's own, given `job_wrote`, how many
/// files the job wrote in its row (see OlderSegmentFile): a compression other than the set's,
/// or n > job_wrote, or in media mode j >= job_wrote.
bool job_did_not_write(const SegmentName& numbers, const SegmentSet& set, std::int64_t job_wrote);

/// How many files a job wrote in the row of numbers that starts with `first` (see
/// OlderSegmentFile::job_wrote).
using FilesWritten = std::function<std::int64_t(std::int64_t first)>;

/// The regular files of the folder held that `set` names and the job did not write (by
/// `written`), in number order, with the folder's path and identity. Nothing when the folder is
/// not open or cannot be read, or `stop_requested` reads true while it is listed: a job that
/// succeeded is never failed for them.
std::optional<OlderSegmentFiles> find_older_segment_files(const OutputFolder& folder,
                                                          const SegmentSet& set,
                                                          const FilesWritten& written,
                                                          const std::atomic<bool>* stop_requested);

/// find_older_segment_files of the folder `output_dir`, opened for this listing alone.
std::optional<OlderSegmentFiles> find_older_segment_files(const std::filesystem::path& output_dir,
                                                          const SegmentSet& set,
                                                          const FilesWritten& written,
                                                          const std::atomic<bool>* stop_requested);

} // namespace tranchette
