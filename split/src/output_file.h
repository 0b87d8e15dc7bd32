// One segment file being written: a temporary file beside its final name, renamed over that
// name only once it is complete.
#pragma once

#include "job_error.h"

#include <cstddef>
#include <filesystem>

namespace tranchette {

/// The failure of writing the segment file `final_path`: "cannot write '<final_path>': <reason>".
JobError write_failure(const std::filesystem::path& final_path, const std::string& reason);

/// A file written under a temporary name in the directory of `final_path` and moved to
/// `final_path` by commit(). Until then a file that already has the final name is untouched,
/// and no incomplete file ever carries it. Destroying an uncommitted OutputFile removes the
/// temporary file.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    /// Creates a new, empty temporary file for `final_path` (a hidden name derived from it, made
    /// unique, never an existing file). Fails with "cannot write '<final_path>': <reason>".
    [[nodiscard]] JobResult create(const std::filesystem::path& final_path);

    /// Appends `size` bytes. The first failure is kept, and later writes do nothing.
    void write(const char* data, std::size_t size);

    /// The first failure of write(), if any.
    const JobResult& write_error() const { return error_; }

    /// Closes the file and renames it over the final name; any failure so far, or of closing or
    /// renaming, removes the temporary file and is returned.
    [[nodiscard]] JobResult commit();

    /// Closes and removes the temporary file, if any.
    void discard();

private:
    std::filesystem::path final_path_;
    std::filesystem::path temp_path_;
    JobResult error_;
#ifdef _WIN32
    using NativeHandle = void*; // a HANDLE
    static constexpr NativeHandle no_handle = nullptr;
#else
    using NativeHandle = int; // a file descriptor
    static constexpr NativeHandle no_handle = -1;
#endif
    NativeHandle handle_ = no_handle;
};

} // namespace tranchette
