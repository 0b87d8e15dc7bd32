// The input file on Windows: mapped, and opened without sharing it for writing.
#include "input/input_file.h"

#include <cstring>

#include <windows.h>

#include <algorithm>

namespace tranchette {

JobResult InputFile::open(const std::filesystem::path& path) {
    close();
    path_ = path;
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
    if (GetFileType(file_) != FILE_TYPE_DISK) {
        return input_failure("cannot read", path, "not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file_, &information)) {
        return input_failure("cannot read", path, last_system_error());
    }
    identity_ = {information.dwVolumeSerialNumber,
                 (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_, &size)) {
        return input_failure("cannot read", path, last_system_error());
    }
    size_ = static_cast<std::size_t>(size.QuadPart);
    if (size_ == 0) {
        return std::nullopt;
    }
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) {
        return input_failure("cannot read", path, last_system_error());
    }
    data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    if (data_ == nullptr) {
        return input_failure("cannot read", path, last_system_error());
    }
    return std::nullopt;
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
}

} // namespace tranchette
