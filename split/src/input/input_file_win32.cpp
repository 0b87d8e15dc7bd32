// The input file on Windows: mapped, and opened without sharing it for writing.
#include "input/input_file.h"

#include "input/decompress.h"

#include <cstring>

#include <windows.h>

#include <algorithm>

namespace tranchette {

namespace {

// How often a read that waits for a pipe looks at the stop request.
constexpr DWORD stream_wait_milliseconds = 100;

} // namespace

JobResult InputFile::open(const std::filesystem::path& path) {
    close();
    path_ = path;
    shown_name_ = quoted_path(path);
    // Opening a directory fails with a misleading "access denied"; say what it is instead.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return input_failure("cannot read", path, "not a regular file");
    }
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return input_failure("cannot open", path, last_system_error());
    }
    return take_opened();
}

JobResult InputFile::open_standard_input() {
    close();
    path_ = "-";
    shown_name_ = "standard input";
    const HANDLE process = GetCurrentProcess();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(process, input, process, &file_, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        file_ = nullptr;
        return failure("cannot read", input == nullptr ? "there is none" : last_system_error());
    }
    return take_opened();
}

JobResult InputFile::take_opened() {
    if (GetFileType(file_) != FILE_TYPE_DISK) {
        streamed_ = true; // a pipe, or the console
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file_, &information)) {
        return failure("cannot read", last_system_error());
    }
    identity_ = {information.dwVolumeSerialNumber,
                 (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    if (!GetFileSizeEx(file_, &size) ||
        !SetFilePointerEx(file_, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        return failure("cannot read", last_system_error());
    }
    // Standard input that was read from before the job is read on from where it stands.
    if (position.QuadPart != 0) {
        streamed_ = true;
        return std::nullopt;
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    char first[compression_magic_bytes] = {};
    DWORD got = 0;
    OVERLAPPED at_start{};
    if (size_ == 0 || !ReadFile(file_, first, sizeof first, &got, &at_start)) {
        got = 0;
    }
    // ReadFile with an offset moved the file pointer: a stream starts at the start.
    SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
    return stream_or_map(std::string_view(first, got));
}

JobResult InputFile::map_content(const char* verb) {
    if (size_ == 0) {
        return std::nullopt;
    }
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) {
        return failure(verb, last_system_error());
    }
    data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    if (data_ == nullptr) {
        return failure(verb, last_system_error());
    }
    return std::nullopt;
}

JobResult InputFile::read_stream(char* into, std::size_t size, std::size_t& got,
                                 const std::atomic<bool>* stop_requested) const {
    got = 0;
    if (stop_requested != nullptr && stop_requested->load()) {
        return JobError{stopped_message};
    }
    // A read of a pipe waits until its writer writes or goes, where no stop request is seen:
    // wait for bytes here instead, a tenth of a second at a time.
    while (GetFileType(file_) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(file_, nullptr, 0, nullptr, &available, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return std::nullopt; // the writer has gone: the stream has ended
            }
            break; // a pipe that cannot be looked into (some consoles, Wine's from a program
                   // outside it) is read as it comes
        }
        if (available > 0) {
            break;
        }
        Sleep(stream_wait_milliseconds);
        if (stop_requested != nullptr && stop_requested->load()) {
            return JobError{stopped_message};
        }
    }
    DWORD done = 0;
    if (ReadFile(file_, into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &done,
                 nullptr)) {
        got = done;
        return std::nullopt;
    }
    // The writing end of a pipe closed: the stream has ended.
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
        return std::nullopt;
    }
    return failure("cannot read", system_error_text(code));
}

void InputFile::give_back(std::size_t, std::size_t) const {} // gives_back() is never true here

bool InputFile::follow_spool(NativeHandle, std::size_t) {
    return false; // the job reads the stream into the spool, then takes it
}

void InputFile::end_following() {}

JobResult InputFile::take_spool(NativeHandle spool) {
    CloseHandle(file_);
    file_ = spool;
    streamed_ = false;
    spooled_ = true;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) {
        return failure("cannot read the decompressed input of", last_system_error());
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    return map_content("cannot read the decompressed input of");
}

void InputFile::release(std::size_t begin, std::size_t end) const {
    end = std::min(end, size_);
    if (data_ != nullptr && begin < end) {
        // Unlocking pages that were never locked takes them out of the process's working set;
        // the call "fails" with ERROR_NOT_LOCKED, which is the expected answer. The pages stay
        // in the system's file cache.
        VirtualUnlock(const_cast<char*>(data_) + begin, end - begin);
    }
}

void InputFile::release_touched(std::size_t begin, std::size_t end) const {
    release(begin, end); // VirtualUnlock takes every page the range touches
}

bool InputFile::copies_long_spans() const {
    return false; // read_at() would copy from the mapping: reading it in place saves the copy
}

bool InputFile::read_at(std::size_t offset, char* into, std::size_t size) const {
    if (offset > size_ || size > size_ - offset) {
        return false;
    }
    // From the mapping: nobody can change the file, and the system reads ahead of it.
    std::memcpy(into, data_ + offset, size);
    return true;
}

JobResult InputFile::check_unchanged() const {
    return std::nullopt; // the file is open without write sharing: nobody can change it
}

void InputFile::close() {
    if (data_ != nullptr) {
        UnmapViewOfFile(data_);
    }
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
    }
    if (file_ != nullptr) {
        CloseHandle(file_);
    }
    data_ = nullptr;
    mapping_ = nullptr;
    file_ = nullptr;
    size_ = 0;
    streamed_ = false;
    spooled_ = false;
    stream_size_.reset();
}

} // namespace tranchette
