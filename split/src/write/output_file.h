// One segment file being written: a temporary file beside its final name, renamed over that
// name only once it is complete.
#pragma once

#include "folder/output_folder.h"
#include "job_error.h"
#include "native_handle.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace tranchette {

/// The failure of writing the segment file `final_path`: "cannot write '<final_path>': <reason>".
JobError write_failure(const std::filesystem::path& final_path, const std::string& reason);

/// One wait for the disk for everything written on the file system that holds a folder, so that
/// a batch of small files costs one wait instead of one each.
class FileSystemSync {
public:
    /// Takes a copy of the handle of `folder`: sync() reports the write errors its file system
    /// meets from now on.
    explicit FileSystemSync(const OutputFolder& folder);
    FileSystemSync(const FileSystemSync&) = delete;
    FileSystemSync& operator=(const FileSystemSync&) = delete;
    ~FileSystemSync();

    /// True when everything written on the file system so far is on the disk (syncfs on Linux).
    /// False where there is no such call, or when it failed: then each file must be flushed on
    /// its own, which also tells which one failed.
    bool sync();

    /// True where sync() can succeed: files may then wait for it in batches.
    bool available() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Makes the renames done in `folder` survive a power cut: fsync of the folder on POSIX systems;
/// nothing on Windows, where each rename is written through. Failures are ignored: the files
/// themselves are complete on the disk by then.
void flush_directory(const OutputFolder& folder);

/// The bytes an ordinary user may still write on the volume that holds `dir`, or nothing when
/// the system cannot tell.
std::optional<std::uint64_t> free_space(const std::filesystem::path& dir);

/// What the writer tells a DurabilityObserver, with the final path of the file (or the folder).
enum class DurabilityEvent { file_flushed, file_renamed, directory_flushed };
using DurabilityObserver = void (*)(DurabilityEvent event, const std::filesystem::path& path);

/// For tests: `observer` hears of every flush and rename from now on (nullptr: nobody).
void set_durability_observer(DurabilityObserver observer);

/// A file written under a temporary name in the directory of `final_path` and moved to
/// `final_path` by commit(). Until then a file that already has the final name is untouched,
/// and no incomplete file ever carries it. Destroying an uncommitted OutputFile removes the
/// temporary file. Every call reaches the file through the output folder held (OutputFolder):
/// the job's, or, for an OutputFile made without one, the folder of `final_path`, opened by
/// create() for this file alone.
class OutputFile {
public:
    OutputFile() = default;
    /// A file of the job's `folder`, which outlives it; `final_path` is then a name in it.
    explicit OutputFile(const OutputFolder* folder) : folder_(folder) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    /// Creates a new, empty temporary file for `final_path` (a hidden name derived from it, made
    /// unique, never an existing file). Fails with "cannot write '<final_path>': <reason>" (the
    /// reason the folder could not be opened, when it could not), or with
    /// folder_replaced_failure when the folder's path no longer leads to the folder held.
    [[nodiscard]] JobResult create(const std::filesystem::path& final_path);

    /// Appends `size` bytes. The first failure is kept, and later writes do nothing.
    void write(const char* data, std::size_t size);

    /// The first failure of write(), if any.
    const JobResult& write_error() const { return error_; }

    /// Keeps `error` as the write failure, unless there is one already (a compressor's
    /// failure): later writes do nothing, and finish_writing or commit removes the file.
    void set_write_error(JobError error) {
        if (!error_) {
            error_ = std::move(error);
        }
    }

    /// Ends the writing: starts writing the file to the disk without waiting (Linux), flushes it
    /// now when `flush_now` (fdatasync, or FlushFileBuffers on Windows), and closes it. A failure
    /// so far, or of flushing or closing, removes the temporary file and is returned.
    [[nodiscard]] JobResult finish_writing(bool flush_now);

    /// After finish_writing: makes sure the file is on the disk, by flushing it unless that was
    /// done already or `file_system_synced` (a FileSystemSync that began after finish_writing
    /// has done it).
    /// A failure removes the temporary file and is returned.
    [[nodiscard]] JobResult flush_to_disk(bool file_system_synced);

    /// The final path given to create().
    const std::filesystem::path& final_path() const { return final_path_; }

    /// The folder the file is written in (after create()).
    const OutputFolder& folder() const { return *folder_; }

    /// Closes the file if it is still open and renames it over the final name; any failure so
    /// far, or of closing or renaming, removes the temporary file and is returned. Before the
    /// rename the folder's path must still lead to the folder held (else
    /// folder_replaced_failure), and the file that has the final name must not be the input the
    /// folder protects (else OutputFolder::check_not_input's failure).
    [[nodiscard]] JobResult commit();

    /// Closes and removes the temporary file, if any.
    void discard();

private:
    JobResult fail(); // removes the temporary file and gives the failure
    const OutputFolder* folder_ = nullptr;
    std::unique_ptr<OutputFolder> own_folder_; // for a file made without the job's folder
    std::filesystem::path final_path_;
    std::filesystem::path final_name_; // in the folder
    std::filesystem::path temp_name_;  // in the folder; empty when there is no temporary file
    JobResult error_;
    std::uint64_t size_ = 0;            // bytes written so far
    std::uint64_t write_back_from_ = 0; // where the next early write-back starts
    bool flushed_ = false;              // finish_writing flushed it already
    NativeHandle handle_ = no_handle;
};

} // namespace tranchette
