#include "output_file.h"

#include <algorithm>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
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
    constexpr std::size_t additions = 1 + 1 + 16 + 4;
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix = ".";
    std::uint64_t bits = generator();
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
    return final_path.parent_path() / name;
}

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

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

#endif

} // namespace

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
    }
}

JobResult OutputFile::commit() {
    if (!error_ && !close_file(handle_)) {
        error_ = write_failure(final_path_, last_system_error());
    }
    handle_ = no_handle;
    if (!error_ && !replace_file(temp_path_, final_path_)) {
        error_ = write_failure(final_path_, last_system_error());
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
