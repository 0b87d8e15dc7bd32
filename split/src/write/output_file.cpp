// What segment files do the same way everywhere; the system calls are in output_file_posix.cpp
// or output_file_win32.cpp.
#include "write/output_file.h"

#include "folder/temporary_name.h"
#include "write/output_file_calls.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace tranchette {

using namespace output_calls;

namespace {

constexpr int creation_attempts = 16;

// The buffer goes to the file in pieces of this size: measured on Linux, writes of many
// megabytes at once cost the kernel several times more (in system time) than the same bytes in
// pieces of 64 to 256 KiB, which it copies into the page cache at full speed.
constexpr std::size_t write_chunk_size = std::size_t{256} << 10;

// A build that never waits for the disk, for benchmarks only (TRANCHETTE_NO_FLUSH): what
// flushing costs is measured against it, a job that leaves all of the writing to the system as a
// plain copy does. This constant is the one place that build differs: where it is false, no early
// write-back is asked for, no file, folder or file system is flushed or synced, and no file's
// pages are dropped from the file cache (they are not on the disk yet).
#ifdef TRANCHETTE_NO_FLUSH
constexpr bool flushes_to_disk = false;
#else
constexpr bool flushes_to_disk = true;
#endif

// Written data is handed to the disk in steps of this size while a file is written.
constexpr std::uint64_t write_back_step = std::uint64_t{8} << 20;
constexpr std::uint64_t small_file_size = std::uint64_t{1} << 20;

std::atomic<DurabilityObserver> durability_observer{nullptr};

void tell_observer(DurabilityEvent event, const std::filesystem::path& path) {
    if (const DurabilityObserver observer = durability_observer.load()) {
        observer(event, path);
    }
}

} // namespace

void set_durability_observer(DurabilityObserver observer) {
    durability_observer.store(observer);
}

FileSystemSync::FileSystemSync(const OutputFolder& folder) : fd_(open_folder_to_sync(folder)) {}

FileSystemSync::~FileSystemSync() {
    if (fd_ >= 0) {
        close_folder(fd_);
    }
}

bool FileSystemSync::sync() {
    return flushes_to_disk && fd_ >= 0 && sync_file_system(fd_);
}

void flush_directory(const OutputFolder& folder) {
    if (flushes_to_disk && flush_folder(folder)) {
        tell_observer(DurabilityEvent::directory_flushed, folder.path());
    }
}

OutputFile::~OutputFile() {
    discard();
}

JobError write_failure(const std::filesystem::path& final_path, const std::string& reason) {
    return JobError{"cannot write '" + path_text(final_path) + "': " + reason};
}

JobResult OutputFile::create(const std::filesystem::path& final_path) {
    discard();
    final_path_ = final_path;
    error_.reset();
    size_ = 0;
    write_back_from_ = 0;
    flushed_ = false;
    final_name_ = final_path.filename();
    if (folder_ == nullptr || folder_ == own_folder_.get()) {
        own_folder_ = std::make_unique<OutputFolder>();
        own_folder_->open(final_path.parent_path());
        folder_ = own_folder_.get();
    }
    if (!folder_->is_open()) {
        return write_failure(final_path_, folder_->open_error());
    }
    // On POSIX systems the file is made in the folder held whatever its path leads to now; on
    // Windows, where it is made by its path, this check keeps it out of any other folder.
    if (JobResult error = folder_->check_in_place()) {
        return error;
    }
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        temp_name_ = temporary_name_for(final_name_);
        bool name_taken = false;
        if (create_new_file(*folder_, temp_name_, handle_, name_taken)) {
            return std::nullopt;
        }
        if (!name_taken) {
            break;
        }
    }
    const std::string reason = last_system_error();
    handle_ = no_handle;
    temp_name_.clear();
    return write_failure(final_path_, reason);
}

void OutputFile::write(const char* data, std::size_t size) {
    while (!error_ && size > 0) {
        std::size_t written = 0;
        if (!write_some(handle_, data, std::min(size, write_chunk_size), written)) {
            error_ = write_failure(final_path_, last_system_error());
            return;
        }
        data += written;
        size -= written;
        size_ += written;
        if (flushes_to_disk && size_ - write_back_from_ >= write_back_step) {
            start_write_back(handle_, write_back_from_, size_ - write_back_from_);
            write_back_from_ = size_;
        }
    }
}

JobResult OutputFile::fail() {
    JobResult error = error_;
    discard();
    return error;
}

JobResult OutputFile::finish_writing(bool flush_now) {
    // Small files are left to the flush of their batch, which writes them in one sweep; asking
    // for each on its own costs more than it saves.
    if (flushes_to_disk && !error_ && size_ - write_back_from_ >= small_file_size) {
        start_write_back(handle_, write_back_from_, size_ - write_back_from_);
        write_back_from_ = size_;
    }
    if (flushes_to_disk && !error_ && flush_now) {
        if (!flush_file(handle_)) {
            error_ = write_failure(final_path_, last_system_error());
        } else {
            flushed_ = true;
        }
    }
    if (!error_ && !close_file(handle_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    handle_ = no_handle;
    return error_ ? fail() : std::nullopt;
}

JobResult OutputFile::flush_to_disk(bool file_system_synced) {
    if (flushes_to_disk && !error_ && !file_system_synced && !flushed_ &&
        !flush_path(*folder_, temp_name_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    // Small files are not worth the extra calls (measured on a job of 90,000 files).
    if (flushes_to_disk && !error_ && size_ >= small_file_size) {
        drop_from_file_cache(*folder_, temp_name_);
    }
    if (error_) {
        return fail();
    }
    tell_observer(DurabilityEvent::file_flushed, final_path_);
    return std::nullopt;
}

JobResult OutputFile::commit() {
    if (!error_ && handle_ != no_handle && !close_file(handle_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    handle_ = no_handle;
    if (!error_) {
        tell_folder_step(FolderStep::before_rename, folder_->path());
        error_ = folder_->check_in_place();
    }
    if (!error_) {
        error_ = folder_->check_not_input(final_name_);
    }
    if (!error_ && !replace_file(*folder_, temp_name_, final_name_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    if (error_) {
        return fail();
    }
    temp_name_.clear();
    tell_observer(DurabilityEvent::file_renamed, final_path_);
    return std::nullopt;
}

void OutputFile::discard() {
    if (handle_ != no_handle) {
        close_file(handle_);
        handle_ = no_handle;
    }
    if (!temp_name_.empty()) {
        remove_file(*folder_, temp_name_);
        temp_name_.clear();
    }
}

} // namespace tranchette
