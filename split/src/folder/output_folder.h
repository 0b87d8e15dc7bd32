// The output folder, held open for the whole job: every file the job makes, renames or removes
// there is reached through this hold, never by a path another program could swap meanwhile.
// One definition of the system's side per platform, in output_folder_posix.cpp and
// output_folder_win32.cpp (split/CMakeLists.txt builds one of them).
#pragma once

#include "job_error.h"
#include "native_handle.h"
#include "split_job.h"

#include <filesystem>
#include <string>

namespace tranchette {

/// "the output folder '<dir>' was moved, removed or replaced while the job ran".
JobError folder_replaced_failure(const std::filesystem::path& dir);

/// "'<path>' is the input file; the job does not write over its own input".
JobError input_replaced_failure(const std::filesystem::path& path);

/// "another job is writing the segment files of '<base_name>' in '<dir>'".
JobError lock_held_failure(const std::filesystem::path& base_name,
                           const std::filesystem::path& dir);

/// The reason a removal gives when its folder is no longer the one it was asked to work in.
inline constexpr const char* folder_replaced_reason =
    "the output folder was moved, removed or replaced since the job listed it";

/// Where a FolderStepHook is called: after the folder's files were listed or its identity was
/// checked and before any of them is removed; after a segment file was written and before it is
/// checked and renamed into place.
enum class FolderStep { before_removals, before_rename };
using FolderStepHook = void (*)(FolderStep step, const std::filesystem::path& dir);

/// For tests: `hook` is called at every FolderStep from now on (nullptr: nobody), with the
/// folder's path as the job was given it.
void set_folder_step_hook(FolderStepHook hook);
void tell_folder_step(FolderStep step, const std::filesystem::path& dir);

/// A folder opened once (following a link given as the folder, once, then never again) and held
/// until destroyed. On Windows it is held without sharing it for deletion, so that it cannot be
/// renamed meanwhile.
class OutputFolder {
public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder(); // releases the lock, if held, then the folder

    /// Opens `dir` (an empty path is the current folder). False when it cannot be opened as a
    /// folder; the system's reason is then open_error(), and the folder stays closed: every file
    /// made in it fails with that reason.
    bool open(const std::filesystem::path& dir);
    bool is_open() const { return handle_ != no_handle; }
    const std::string& open_error() const { return open_error_; }

    /// The path as given to open().
    const std::filesystem::path& path() const { return path_; }
    NativeHandle handle() const { return handle_; }
    /// The folder held, as it was opened.
    const FileIdentity& identity() const { return identity_; }

    /// Fails with folder_replaced_failure when path() no longer leads to the folder held (it was
    /// moved, or something else now has its name), or to nothing.
    [[nodiscard]] JobResult check_in_place() const;

    /// The file no segment file may replace: the job's input.
    void protect(const FileIdentity& input) {
        protected_ = input;
        protects_ = true;
    }

    /// Fails with "'<dir/name>' is the input file; the job does not write over its own input"
    /// when the entry `name` of the folder (not followed if it is a link) is the protected file.
    [[nodiscard]] JobResult check_not_input(const std::filesystem::path& name) const;

    /// Takes the lock of the segment files of `base_name` in this folder, held until this object
    /// goes: a hidden file (lock_name_for) locked by this job alone. Fails with "another job is
    /// writing the segment files of '<base>' in '<dir>'" when another job holds it. Nothing, and
    /// no lock, when the folder is not open or the lock file cannot be made there: then the
    /// job's first file fails with the system's reason.
    [[nodiscard]] JobResult lock_base_name(const std::filesystem::path& base_name);

private:
    void close();
    std::filesystem::path path_;
    std::string open_error_;
    FileIdentity identity_;
    FileIdentity protected_;
    bool protects_ = false;
    NativeHandle handle_ = no_handle;
    NativeHandle lock_ = no_handle;
    std::filesystem::path lock_name_;
};

} // namespace tranchette
