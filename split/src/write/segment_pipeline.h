// Writing a job's segment files in order, on several threads once they are large.
#pragma once

#include "folder/output_folder.h"
#include "input/input_file.h"
#include "job_error.h"
#include "split_job.h"
#include "write/segment_writer.h"
#include "write/write_buffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

namespace tranchette {

/// What writing needs of the job: the input, checked before each rename; the buffer the
/// calling thread formats into; the caller's stop request, if any; the output folder held,
/// which every file is made in (none: each file opens the folder of its path itself); the
/// threads files may be formatted on, the calling one included (see writing_threads); and how
/// each file is compressed, on the thread that formats it; and whether the files wait, complete
/// and flushed under their temporary names, until the last step is given.
struct WritingContext {
    const InputFile& input;
    WriteBuffer& buffer;
    const std::atomic<bool>* stop_requested = nullptr;
    const OutputFolder* folder = nullptr;
    std::size_t threads = 1;
    SplitOptions::Compression compression = {};
    /// The steps come while the input is still being validated: no file is renamed into place
    /// before the steps end without a problem, and a failure, a stop or a problem leaves none.
    bool renames_at_end = false;
    /// The input is read again after the files (a fault to name in it): the spool gives none
    /// of its room back.
    bool keeps_input = false;
};

/// The most threads a job formats its files on.
inline constexpr std::size_t max_writing_threads = 64;

/// The threads a job formats its files on when it asks for `requested` (SplitOptions::jobs):
/// that many, at most max_writing_threads; 0 asks for the machine's hardware threads, at most 8
/// (more buy little against one disk) and at least 1. Never fails.
std::size_t writing_threads(std::size_t requested);

/// How many segment files may be formatting, or formatted and waiting under their temporary
/// names, at once when `threads` format them: one a thread and two more, so that a thread that
/// is done may start another while the files before it are committed. Each waits closed and
/// holds no memory; the bound keeps fast threads from running far ahead of a slow one, and it
/// is as many files as a stop may still let complete, and as many as the room check allows for
/// beyond those committed (check_room).
inline constexpr std::size_t most_files_in_flight(std::size_t threads) {
    return threads + 2;
}

/// True once the caller has asked the job to stop (never when it gave no flag).
inline bool stop_was_requested(const std::atomic<bool>* stop_requested) {
    return stop_requested != nullptr && stop_requested->load(std::memory_order_relaxed);
}
inline bool stop_was_requested(const WritingContext& context) {
    return stop_was_requested(context.stop_requested);
}

/// One segment file to write: where it goes and what it holds.
struct SegmentPlan {
    std::filesystem::path path;
    SegmentData data;
    /// The entries the file holds, and its size as written when already known (0 otherwise);
    /// a dry run reports them.
    std::int64_t entries = 0;
    std::uint64_t bytes = 0;
    /// Written as JSON Lines (write_json_lines_temporary) rather than pretty-printed.
    bool json_lines = false;
};

/// Why a mode's steps end before their last file, as the mode tells it: what is wrong, by a
/// number of the mode's own, and where in the input. It holds no text: steps are taken ahead of
/// the files, on the writer's helper thread too and under its lock, and check_room walks them
/// before any file is written, stopping at the first problem. The mode makes its message once,
/// when the job has ended there (media mode's steps alone end so).
struct StepProblem {
    std::uint8_t kind = 0;
    std::size_t offset = 0;
};

/// The next thing a mode asks for: a segment file, or the problem that ends the job at that
/// point (after the files before it).
using SegmentStep = std::variant<SegmentPlan, StepProblem>;

/// Yields the mode's steps in order, and nothing once they are all given.
using SegmentSteps = std::function<std::optional<SegmentStep>()>;

/// How writing the files ended: every file in place (neither set), a failure, or the problem
/// the steps ended at, once every file before it is in place.
struct WritingEnd {
    JobResult failure;
    std::optional<StepProblem> problem = std::nullopt;
};

/// Writes the segment files that `next` yields, in order, and calls `report_written` after each
/// file is complete under its final name. Checks the stop request before each file and fails
/// with "stopped before all segment files were written" once it is set.
///
/// With context.threads above 1, a helper thread starts with each large file, up to threads - 1
/// helpers, and formats files too: each thread takes the next file whenever it is free, and at
/// most most_files_in_flight(threads) are formatting or waiting at once. With 1 no thread but
/// the calling one ever formats a file. A file
/// formatted ahead stays under its temporary name until those before it are in place, so files
/// still appear, and are reported, strictly in order. The first failure ends the work: a file
/// formatted ahead of it is discarded, and no file after it appears. A stop lets the files
/// already formatting complete. A step that is a problem ends the work as a failure does; it is
/// returned, for the mode to describe, once every file before it is in place. With
/// context.renames_at_end, every file waits until the steps have ended, and none is renamed
/// when the work ends otherwise: each is then removed.
[[nodiscard]] WritingEnd write_segments(const WritingContext& context, const SegmentSteps& next,
                                        const std::function<void()>& report_written);

} // namespace tranchette
