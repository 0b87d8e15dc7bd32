/*
 * Holds a whole input file in memory so that text() can hand out one view of it. Each open first
 * drops the previous content, then checks for a regular file and takes its bytes: mapped on
 * Windows, read into an owned buffer elsewhere. A view from text() is valid only until the next
 * open or the destructor.
 */
#include "input_file.h"

#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tranchette {

namespace {

JobError failure(const char* verb, const std::filesystem::path& path, const std::string& reason) {
    return JobError{std::string(verb) + " '" + path_text(path) + "': " + reason};
}

} // namespace

InputFile::~InputFile() {
    close();
}

#ifdef _WIN32

JobResult InputFile::open(const std::filesystem::path& path) {
    close();
    // Opening a directory fails with a misleading "access denied"; say what it is instead.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // When the attributes cannot be read the code goes on, which leaves it to CreateFileW to
    // report why.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failure("cannot read", path, "not a regular file");
    }
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. It is turned into null
    // because close() takes any other value for an open handle.
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return failure("cannot open", path, last_system_error());
    }
    if (GetFileType(file_) != FILE_TYPE_DISK) {
        return failure("cannot read", path, "not a regular file");
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) {
        return failure("cannot read", path, last_system_error());
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    // Windows refuses to map a file of zero length, so an empty file returns here, with data_
    // still null.
    if (size_ == 0) {
        return std::nullopt;
    }
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) {
        return failure("cannot read", path, last_system_error());
    }
    data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    if (data_ == nullptr) {
        return failure("cannot read", path, last_system_error());
    }
    return std::nullopt;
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
}

#else

JobResult InputFile::open(const std::filesystem::path& path) {
    close();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failure("cannot open", path, last_system_error());
    }
    // Closes the descriptor on every return below, after the returned error has been built, so the
    // close cannot disturb the reason it gives.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return failure("cannot read", path, last_system_error());
    }
    if (!S_ISREG(status.st_mode)) {
        return failure("cannot read", path, "not a regular file");
    }
    const auto expected = static_cast<std::size_t>(status.st_size);
    if (expected == 0) {
        return std::nullopt;
    }
    bytes_ = std::make_unique_for_overwrite<char[]>(expected);
    std::size_t got = 0;
    // One read may return less than was asked for: with 10 bytes expected, a read of 6 is followed
    // by one for the other 4, stored at offset 6. Bytes appended since fstat are left out.
    while (got < expected) {
        const ssize_t n = ::read(fd, bytes_.get() + got, expected - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Taken before the buffer is freed, since later calls may change errno.
            const std::string reason = last_system_error();
            bytes_.reset();
            return failure("cannot read", path, reason);
        }
        if (n == 0) {
            break; // the file shrank since fstat: what was read is the document
        }
        got += static_cast<std::size_t>(n);
    }
    // Set only after the loop, so a failed read leaves text() empty.
    data_ = bytes_.get();
    size_ = got;
    return std::nullopt;
}

void InputFile::close() {
    bytes_.reset();
    data_ = nullptr;
    size_ = 0;
}

#endif

} // namespace tranchette
