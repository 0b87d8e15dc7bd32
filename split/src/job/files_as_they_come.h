// Segment files planned while a stream is still read and validated, and written in the order
// planned by write_segments, every rename held until the whole input has proved valid.
#pragma once

#include "job/split_modes.h"
#include "write/segment_pipeline.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tranchette {

/// The plans of a job's files as its input comes: made in order on the validating side, taken
/// in order by the writing. A plan is made only once its bytes are in the spool (its run is
/// validated, which reads them there).
class FilesAsTheyCome {
public:
    /// `room_kept`: bytes the volume is to keep free besides each file and spool_free_reserve.
    explicit FilesAsTheyCome(const SplitContext& context, std::uint64_t room_kept = 0);
    ~FilesAsTheyCome();
    FilesAsTheyCome(const FilesAsTheyCome&) = delete;
    FilesAsTheyCome& operator=(const FilesAsTheyCome&) = delete;

    /// Plans `plan` once the volume has room for plan.bytes (asked every spool_room_step bytes
    /// of files; a compressed file counts none, its size is known only once written). Fails
    /// with "there is no room in '<dir>' for the segment files of <name>: <size> of them
    /// written, <size> free" when it would not keep room_kept and spool_free_reserve besides.
    /// Waits while most_plans_ahead plans are not taken (unless plan_without_bound()), and fails
    /// with stopped_message once stopped() is set.
    [[nodiscard]] JobResult plan(SegmentPlan plan);
    /// The planning is over: every file is planned when `complete`; otherwise the writing ends
    /// with a problem, and keeps no file.
    void end(bool complete);
    /// The writing's steps: the next plan, the end once end(true) came and every plan is taken,
    /// or a problem once end(false) came. Looks at the caller's stop request while it waits.
    std::optional<SegmentStep> next_step();
    /// The planning runs before the writing, on the same thread: plans do not wait for it.
    void plan_without_bound();
    /// The writing has failed, or the job stops: the planning and the reading stop.
    void writing_ended();

    /// Set once the writing has ended or the caller has asked to stop: the reading and the
    /// validating stop soon after.
    const std::atomic<bool>& stopped() const { return stopped_; }
    /// Files planned so far; read it on the planning side, or once the writing has ended.
    std::int64_t planned() const { return planned_; }

private:
    JobResult check_room(std::uint64_t bytes);

    const SplitContext& context_;
    std::uint64_t room_kept_;

    // The planning's own.
    std::int64_t planned_ = 0;
    std::uint64_t written_ = 0; // bytes of the files planned
    std::uint64_t free_known_ = 0;
    std::uint64_t next_look_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SegmentPlan> plans_;
    bool bounded_ = true;
    bool ended_ = false;
    bool complete_ = false;
    std::atomic<bool> stopped_ = false;
};

/// Writes the files `files` plans (write_segments, with renames held to the end, and with the
/// spool's room kept when `keeps_input`) and tells the texts and events of a plain file's job
/// as they are renamed, `entries()` giving the items counted once the input has ended. Sets
/// total_segments, and tells the older files, when every file is in place; stops the planning
/// and the reading (writing_ended()) when the writing fails.
[[nodiscard]] WritingEnd write_as_they_come(const SplitContext& context, FilesAsTheyCome& files,
                                            const std::function<std::int64_t()>& entries,
                                            bool json_lines, bool keeps_input = false);

} // namespace tranchette
