/*
 * Writes a file under a temporary name beside its destination and renames it into place on commit,
 * so the final name never shows a half-written file. The order is create, any number of writes,
 * then commit. A write returns nothing: the first error is kept in error_, later writes do
 * nothing, and commit returns it. Destroying the object or calling create again discards a file
 * that was not committed.
 */
#include "output_file.h"

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tranchette {

namespace {

// ".{final name}.{16 hex digits}.tmp": hidden where a leading dot hides, never a segment name,
// and different for each try so that a leftover or foreign file is never reused. A final name
// too long to take the additions (file systems allow 255 characters) gets ".tranchette.{16 hex
// digits}.tmp" instead.
std::filesystem::path temporary_name_for(const std::filesystem::path& final_path) {
    constexpr std::size_t longest_name = 255;
    // Leading dot, dot before the digits, 16 digits and ".tmp": 22 in all. A final name of 233
    // units still fits (233 + 22 = 255), while one of 234 gets the short form. Units are bytes on
    // POSIX and UTF-16 code units on Windows.
    constexpr std::size_t additions = 1 + 1 + 16 + 4;
    // One generator per thread, so threads creating files at the same time need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix = ".";
    std::uint64_t bits = generator();
    // Each digit takes the lowest 4 bits, so 16 digits use up all 64; bits ending in 0x2f give
    // "f2" first.
    for (int i = 0; i < 16; ++i, bits >>= 4) {
        suffix += digits[bits & 0xF];
    }
    suffix += ".tmp";
    const std::filesystem::path final_name = final_path.filename();
    std::filesystem::path name = ".";
    name += final_name.native().size() + additions <= longest_name
                ? final_name.native()
                : std::filesystem::path("tranchette").native();
    name += suffix;
    // The same directory as the final file, because a rename cannot cross file systems.
    return final_path.parent_path() / name;
}

constexpr int creation_attempts = 16;

// The buffer goes to the file in pieces of this size: measured on Linux, writes of many
// megabytes at once cost the kernel several times more (in system time) than the same bytes in
// pieces of 64 to 256 KiB, which it copies into the page cache at full speed.
constexpr std::size_t write_chunk_size = std::size_t{256} << 10;

} // namespace

OutputFile::~OutputFile() {
    discard();
}

JobError OutputFile::failure(const std::string& reason) const {
    return JobError{"cannot write '" + path_text(final_path_) + "': " + reason};
}

#ifdef _WIN32

JobResult OutputFile::create(const std::filesystem::path& final_path) {
    discard();
    final_path_ = final_path;
    error_.reset();
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        temp_path_ = temporary_name_for(final_path);
        handle_ = CreateFileW(temp_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        handle_ = nullptr;
        // Only a name already in use is worth another try with new digits; other errors would come
        // back each time.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    const std::string reason = last_system_error();
    temp_path_.clear();
    return failure(reason);
}

void OutputFile::write(const char* data, std::size_t size) {
    while (!error_ && size > 0) {
        // At most 256 KiB, so the cast to DWORD cannot cut the size short.
        const DWORD chunk = static_cast<DWORD>(std::min(size, write_chunk_size));
        DWORD written = 0;
        if (!WriteFile(handle_, data, chunk, &written, nullptr)) {
            error_ = failure(last_system_error());
            return;
        }
        data += written;
        size -= written;
    }
}

JobResult OutputFile::commit() {
    // The file was opened without sharing, so it must be closed before it can be moved.
    if (!error_ && !CloseHandle(handle_)) {
        error_ = failure(last_system_error());
    }
    handle_ = nullptr;
    if (!error_ && !MoveFileExW(temp_path_.c_str(), final_path_.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = failure(last_system_error());
    }
    if (error_) {
        JobResult error = error_;
        discard();
        return error;
    }
    temp_path_.clear();
    return std::nullopt;
}

void OutputFile::discard() {
    // The handle goes first: Windows will not delete the file while it is open without sharing.
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    if (!temp_path_.empty()) {
        DeleteFileW(temp_path_.c_str());
        temp_path_.clear();
    }
}

#else

JobResult OutputFile::create(const std::filesystem::path& final_path) {
    discard();
    final_path_ = final_path;
    error_.reset();
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        temp_path_ = temporary_name_for(final_path);
        // O_EXCL makes the call fail when the name exists, even as a symbolic link, so another
        // file is never overwritten.
        fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            return std::nullopt;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const std::string reason = last_system_error();
    temp_path_.clear();
    return failure(reason);
}

void OutputFile::write(const char* data, std::size_t size) {
    // Goes on after partial writes: 600 KiB goes out as 256, 256 and 88 KiB if each write is taken
    // in full. Needs a successful create first.
    while (!error_ && size > 0) {
        const ssize_t written = ::write(fd_, data, std::min(size, write_chunk_size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = failure(last_system_error());
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

JobResult OutputFile::commit() {
    // Some file systems report a failed write only at close, so its result is checked before the
    // rename.
    if (!error_ && ::close(fd_) != 0) {
        error_ = failure(last_system_error());
    }
    fd_ = -1;
    // On POSIX the rename replaces an existing file in one step: readers see either the old
    // content or the new.
    if (!error_ && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        error_ = failure(last_system_error());
    }
    if (error_) {
        JobResult error = error_;
        discard();
        return error;
    }
    // The temporary name no longer exists; clearing it leaves discard() nothing to remove.
    temp_path_.clear();
    return std::nullopt;
}

void OutputFile::discard() {
    // 0 is a valid descriptor, so -1 stands for none.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        temp_path_.clear();
    }
}

#endif

} // namespace tranchette
