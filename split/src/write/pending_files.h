// Complete segment files waiting in a batch to be flushed to the disk, then renamed into place
// and reported, in order.
#pragma once

#include "job_error.h"
#include "write/output_file.h"
#include "write/segment_pipeline.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace tranchette {

/// Complete segment files waiting under their temporary names to be flushed to the disk and
/// renamed, in order. Flushing each file on its own waits for the disk each time (half a
/// millisecond or more), which would dominate a job of many small files; a batch waits once, for
/// one sync of the file system. That wait runs on a thread of its own while the next batch is
/// written, and the batch's files are renamed and reported, on the job's thread, once it is over.
class PendingFiles {
public:
    explicit PendingFiles(const WritingContext& context,
                          const std::function<void()>& report_written)
        : context_(context), report_written_(report_written) {}
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles() { wait_for_sync(); } // the files it syncs go with this object

    /// Takes a complete file and starts writing it to the disk. When the batch has grown large
    /// or old enough, renames the batch before it (once synced) and starts syncing this one.
    [[nodiscard]] JobResult add(std::unique_ptr<OutputFile> file, std::uint64_t size);

    /// Ends the job with `failure` after committing the complete files before it, unless one of
    /// those fails first; with context.renames_at_end, after removing every file instead.
    [[nodiscard]] JobResult fail_after(JobError failure);

    /// Removes every file it holds, complete or not, and renames none; returns nothing.
    JobResult discard();

    /// Flushes and renames every waiting file, in order (see rename_synced).
    [[nodiscard]] JobResult commit();

private:
    // The open batch becomes the sealed one, and its sync starts. A batch of one file is
    // flushed on its own instead (a sync of the file system would also wait for what other
    // programs wrote), and so is every file where the file system cannot be synced.
    void seal();

    void wait_for_sync();

    // Waits for the sealed batch's sync, then for each file in order: flushes it on its own
    // unless the sync covered it (or failed, when flushing each also tells which one failed),
    // checks that the input is unchanged, renames it into place and reports it. The first
    // failure discards that file and the ones after it; the files before it stay in place.
    // With context.renames_at_end, the flushed files wait in held_ instead, unless `last`.
    [[nodiscard]] JobResult rename_synced(bool last = false);
    // Flushes `files` (unless `flush` is false: they are flushed already) and renames them in
    // order, as rename_synced tells; `files` is empty afterwards.
    [[nodiscard]] JobResult rename_in_order(std::vector<std::unique_ptr<OutputFile>>& files,
                                            bool flush);

    // Files wait closed, so a batch holds no descriptors; its size bounds how many files a
    // failure can hold back, and its age how late their reports come.
    static constexpr std::size_t max_files = 16384;
    static constexpr std::uint64_t max_bytes = std::uint64_t{32} << 20;
    static constexpr std::chrono::milliseconds max_age{250};

    const WritingContext& context_;
    const std::function<void()>& report_written_;
    std::optional<FileSystemSync> file_system_sync_;
    std::vector<std::unique_ptr<OutputFile>> open_;   // being gathered
    std::vector<std::unique_ptr<OutputFile>> sealed_; // being synced
    std::vector<std::unique_ptr<OutputFile>> held_;   // flushed, renamed at the end
    std::future<bool> sync_;
    bool synced_ = false; // the sealed batch's sync is over and succeeded
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
};

} // namespace tranchette
