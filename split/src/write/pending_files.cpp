#include "write/pending_files.h"

#include <system_error>

namespace tranchette {

JobResult PendingFiles::add(std::unique_ptr<OutputFile> file, std::uint64_t size) {
    if (!file_system_sync_) {
        file_system_sync_.emplace(file->folder());
    }
    // Where the file system cannot be synced at once, each file is flushed as it is done.
    if (JobResult error = file->finish_writing(!file_system_sync_->available())) {
        return fail_after(*error);
    }
    if (open_.empty()) {
        started_ = std::chrono::steady_clock::now();
    }
    open_.push_back(std::move(file));
    bytes_ += size;
    if (open_.size() >= max_files || bytes_ >= max_bytes ||
        std::chrono::steady_clock::now() - started_ >= max_age) {
        if (JobResult error = rename_synced()) {
            return error;
        }
        seal();
    }
    return std::nullopt;
}

JobResult PendingFiles::fail_after(JobError failure) {
    if (context_.renames_at_end) {
        (void)discard();
        return failure;
    }
    if (JobResult error = commit()) {
        return error;
    }
    return failure;
}

JobResult PendingFiles::discard() {
    wait_for_sync();
    held_.clear(); // each file goes with its object, from under its temporary name
    sealed_.clear();
    open_.clear();
    return std::nullopt;
}

JobResult PendingFiles::commit() {
    if (JobResult error = rename_synced()) {
        return error;
    }
    seal();
    return rename_synced(true);
}

void PendingFiles::seal() {
    sealed_ = std::move(open_);
    open_.clear();
    bytes_ = 0;
    synced_ = false;
    if (sealed_.size() < 2 || !file_system_sync_ || !file_system_sync_->available()) {
        return;
    }
    try {
        sync_ =
            std::async(std::launch::async, [sync = &*file_system_sync_] { return sync->sync(); });
    } catch (const std::system_error&) {
        synced_ = file_system_sync_->sync(); // no thread to be had: wait here
    }
}

void PendingFiles::wait_for_sync() {
    if (sync_.valid()) {
        synced_ = sync_.get();
    }
}

JobResult PendingFiles::rename_synced(bool last) {
    wait_for_sync();
    if (context_.renames_at_end) {
        for (std::unique_ptr<OutputFile>& file : sealed_) {
            if (JobResult error = file->flush_to_disk(synced_)) {
                (void)discard();
                return error;
            }
            held_.push_back(std::move(file));
        }
        sealed_.clear();
        return last ? rename_in_order(held_, false) : std::nullopt;
    }
    return rename_in_order(sealed_, true);
}

JobResult PendingFiles::rename_in_order(std::vector<std::unique_ptr<OutputFile>>& files,
                                        bool flush) {
    if (files.empty()) {
        return std::nullopt;
    }
    const OutputFolder& folder = files.front()->folder();
    // A stop asked for before this batch keeps its files, which are complete; one asked for
    // while the batch is renamed (by whoever hears the reports) ends it at once.
    const bool stop_asked_before = stop_was_requested(context_);
    JobResult result;
    std::size_t renamed = 0;
    for (std::unique_ptr<OutputFile>& file : files) {
        if (flush) {
            result = file->flush_to_disk(synced_);
        }
        if (!result) {
            // A file whose text came from an input that changed meanwhile may hold
            // anything: it never reaches its final name.
            result = context_.input.check_unchanged();
        }
        if (!result) {
            result = file->commit();
        }
        if (result) {
            break;
        }
        ++renamed;
        report_written_();
        if (!stop_asked_before && stop_was_requested(context_) && &file != &files.back()) {
            result = JobError{stopped_message};
            break;
        }
    }
    if (renamed > 0) {
        flush_directory(folder);
    }
    files.clear(); // discards whatever was not renamed (and may hold the folder)
    if (result) {
        open_.clear(); // the job ends here: nothing after the failure appears
    }
    return result;
}

} // namespace tranchette
