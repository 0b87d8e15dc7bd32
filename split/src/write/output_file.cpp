#include "write/output_file.h"

#include "write/temporary_name.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace tranchette {

namespace {

constexpr int creation_attempts = 16;

// The buffer goes to the file in pieces of this size: measured on Linux, writes of many
// megabytes at once cost the kernel several times more (in system time) than the same bytes in
// pieces of 64 to 256 KiB, which it copies into the page cache at full speed.
constexpr std::size_t write_chunk_size = std::size_t{256} << 10;

// The few platform calls the class needs, each reporting failure by its return value, with
// the reason in last_system_error().
#ifdef _WIN32

using NativeHandle = void*;

bool create_new_file(const std::filesystem::path& path, NativeHandle& handle, bool& name_taken) {
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        return true;
    }
    handle = nullptr;
    name_taken = GetLastError() == ERROR_FILE_EXISTS;
    return false;
}

bool write_some(NativeHandle handle, const char* data, std::size_t size, std::size_t& written) {
    DWORD done = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &done, nullptr)) {
        return false;
    }
    written = done;
    return true;
}

bool close_file(NativeHandle handle) {
    return CloseHandle(handle) != 0;
}

[[maybe_unused]] bool flush_file(NativeHandle handle) {
    return FlushFileBuffers(handle) != 0;
}

void start_write_back(NativeHandle, std::uint64_t, std::uint64_t) {}

[[maybe_unused]] void drop_from_file_cache(const std::filesystem::path&) {} // no such request

[[maybe_unused]] bool flush_path(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = flush_file(handle);
    CloseHandle(handle);
    return flushed;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const std::filesystem::path& path) {
    DeleteFileW(path.c_str());
}

#else

using NativeHandle = int;

bool create_new_file(const std::filesystem::path& path, NativeHandle& handle, bool& name_taken) {
    handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    name_taken = handle < 0 && errno == EEXIST;
    return handle >= 0;
}

bool write_some(NativeHandle handle, const char* data, std::size_t size, std::size_t& written) {
    for (;;) {
        const ssize_t done = ::write(handle, data, size);
        if (done >= 0) {
            written = static_cast<std::size_t>(done);
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool close_file(NativeHandle handle) {
    return ::close(handle) == 0;
}

[[maybe_unused]] bool flush_file(NativeHandle handle) {
    for (;;) {
        if (::fdatasync(handle) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// A file closed since it was written is opened again to be flushed: a write-back error that
// nobody has seen yet is still reported to the new descriptor.
[[maybe_unused]] bool flush_path(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool flushed = flush_file(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return flushed;
}

// Asks the kernel to start writing [offset, offset + size) to the disk now, without waiting, so
// that the flush before the rename finds little left to do. A build that does not flush leaves
// all of the writing out to the system, as a plain copy does.
void start_write_back([[maybe_unused]] NativeHandle handle, [[maybe_unused]] std::uint64_t offset,
                      [[maybe_unused]] std::uint64_t size) {
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(TRANCHETTE_NO_FLUSH)
    ::sync_file_range(handle, static_cast<off64_t>(offset), static_cast<off64_t>(size),
                      SYNC_FILE_RANGE_WRITE);
#endif
}

// Lets the system drop the file's pages from its file cache now: the file is on the disk, so
// they are clean. A job that writes gigabytes would otherwise push other programs' cached data
// out, and the system would find fresh memory for every page it writes; this way the pages of
// one batch are used again for the next (measured where fresh memory is slow to touch: up to 30%
// less system time per gigabyte written). Nothing is lost if the system declines.
[[maybe_unused]] void drop_from_file_cache([[maybe_unused]] const std::filesystem::path& path) {
#ifdef POSIX_FADV_DONTNEED
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
#endif
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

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

#ifdef _WIN32

FileSystemSync::FileSystemSync(const std::filesystem::path&) {}

FileSystemSync::~FileSystemSync() = default;

bool FileSystemSync::sync() {
    return false;
}

void flush_directory(const std::filesystem::path&) {} // MOVEFILE_WRITE_THROUGH did it

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

#else

FileSystemSync::FileSystemSync([[maybe_unused]] const std::filesystem::path& dir) {
#if defined(__linux__) && defined(_GNU_SOURCE)
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

FileSystemSync::~FileSystemSync() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FileSystemSync::sync() {
#if defined(__linux__) && defined(_GNU_SOURCE) && !defined(TRANCHETTE_NO_FLUSH)
    // Since Linux 5.8 syncfs also reports write-back errors met since the folder was opened.
    return fd_ >= 0 && ::syncfs(fd_) == 0;
#else
    return false;
#endif
}

void flush_directory([[maybe_unused]] const std::filesystem::path& dir) {
#ifndef TRANCHETTE_NO_FLUSH
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
        tell_observer(DurabilityEvent::directory_flushed, dir);
    }
#endif
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
    struct statvfs status {};
    if (::statvfs(dir.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

#endif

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
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        temp_path_ = temporary_name_for(final_path);
        bool name_taken = false;
        if (create_new_file(temp_path_, handle_, name_taken)) {
            return std::nullopt;
        }
        if (!name_taken) {
            break;
        }
    }
    const std::string reason = last_system_error();
    handle_ = no_handle;
    temp_path_.clear();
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
        if (size_ - write_back_from_ >= write_back_step) {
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

JobResult OutputFile::finish_writing([[maybe_unused]] bool flush_now) {
#ifndef TRANCHETTE_NO_FLUSH
    // Small files are left to the flush of their batch, which writes them in one sweep; asking
    // for each on its own costs more than it saves.
    if (!error_ && size_ - write_back_from_ >= small_file_size) {
        start_write_back(handle_, write_back_from_, size_ - write_back_from_);
        write_back_from_ = size_;
    }
    if (!error_ && flush_now) {
        if (!flush_file(handle_)) {
            error_ = write_failure(final_path_, last_system_error());
        } else {
            flushed_ = true;
        }
    }
#endif
    if (!error_ && !close_file(handle_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    handle_ = no_handle;
    return error_ ? fail() : std::nullopt;
}

JobResult OutputFile::flush_to_disk([[maybe_unused]] bool file_system_synced) {
#ifndef TRANCHETTE_NO_FLUSH
    if (!error_ && !file_system_synced && !flushed_ && !flush_path(temp_path_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    // Small files are not worth the extra calls (measured on a job of 90,000 files).
    if (!error_ && size_ >= small_file_size) {
        drop_from_file_cache(temp_path_);
    }
#endif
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
    if (!error_ && !replace_file(temp_path_, final_path_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    if (error_) {
        return fail();
    }
    temp_path_.clear();
    tell_observer(DurabilityEvent::file_renamed, final_path_);
    return std::nullopt;
}

void OutputFile::discard() {
    if (handle_ != no_handle) {
        close_file(handle_);
        handle_ = no_handle;
    }
    if (!temp_path_.empty()) {
        remove_file(temp_path_);
        temp_path_.clear();
    }
}

} // namespace tranchette
