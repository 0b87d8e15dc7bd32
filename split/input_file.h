// The input document, held in memory in one piece for the whole job.
#pragma once

#include "job_error.h"

#include <filesystem>
#include <string_view>

namespace tranchette {

/// The whole content of one input file, mapped read-only into memory. Mapping instead of
/// reading into a fresh buffer lets the job use the pages the system already caches for the
/// file, which on large inputs saves the cost of touching gigabytes of new memory.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    /// Opens and maps `path`. Fails with "cannot open '<path>': <reason>" when the file cannot be
    /// opened, and "cannot read '<path>': <reason>" when it is not a regular file (a directory or a
    /// FIFO, which is never waited on) or cannot be mapped.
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
    int fd_ = -1;
#endif
};

} // namespace tranchette
