// The input document, held in memory in one piece for the whole job.
#pragma once

#include "job_error.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace tranchette {

/// The whole content of one input file, held in memory for the whole job.
///
/// On Windows the file is mapped read-only: the pages the system already caches are used in
/// place, and the file is opened without sharing it for writing, so no other process can change
/// or truncate it while it is mapped. Elsewhere no such guarantee exists (a truncated mapping
/// faults, a rewritten one changes under the reader), so the bytes are read into memory the
/// job owns.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    /// Opens `path` and takes its content. Fails with "cannot open '<path>': <reason>" when the
    /// file cannot be opened, and "cannot read '<path>': <reason>" when it is not a regular file (a
    /// directory or a FIFO, which is never waited on) or cannot be read or mapped.
    JobResult open(const std::filesystem::path& path);

    /// The file's bytes; empty for an empty file.
    std::string_view text() const { return {data_, size_}; }

private:
    void close();

    const char* data_ = nullptr;
    std::size_t size_ = 0;
#ifdef _WIN32
    void* file_ = nullptr;
    void* mapping_ = nullptr;
#else
    std::unique_ptr<char[]> bytes_;
#endif
};

} // namespace tranchette
