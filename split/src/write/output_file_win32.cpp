// Segment files on Windows: handles, FlushFileBuffers, and renames written through.
#include "write/output_file_calls.h"

#include <windows.h>

namespace tranchette {

namespace output_calls {

// Files are reached by their path in the folder held, which cannot be renamed while it is held;
// OutputFile checks before each creation and rename that the path still leads to it.
bool create_new_file(const OutputFolder& folder, const std::filesystem::path& name,
                     NativeHandle& handle, bool& name_taken) {
    handle = CreateFileW((folder.path() / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

bool flush_file(NativeHandle handle) {
    return FlushFileBuffers(handle) != 0;
}

bool flush_path(const OutputFolder& folder, const std::filesystem::path& name) {
    const HANDLE handle = CreateFileW((folder.path() / name).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool flushed = flush_file(handle);
    CloseHandle(handle);
    return flushed;
}

void start_write_back(NativeHandle, std::uint64_t, std::uint64_t) {}

void drop_from_file_cache(const OutputFolder&, const std::filesystem::path&) {} // no such request

bool replace_file(const OutputFolder& folder, const std::filesystem::path& from,
                  const std::filesystem::path& to) {
    return MoveFileExW((folder.path() / from).c_str(), (folder.path() / to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const OutputFolder& folder, const std::filesystem::path& name) {
    DeleteFileW((folder.path() / name).c_str());
}

int open_folder_to_sync(const OutputFolder&) {
    return -1; // no such call: each file is flushed on its own
}

void close_folder(int) {}

bool sync_file_system(int) {
    return false;
}

bool flush_folder(const OutputFolder&) {
    return false; // MOVEFILE_WRITE_THROUGH did it
}

} // namespace output_calls

std::optional<std::uint64_t> free_space(const std::filesystem::path& dir) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) {
        return std::nullopt;
    }
    return available.QuadPart;
}

} // namespace tranchette
