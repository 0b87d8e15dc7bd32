// The system calls behind output_file.cpp: one definition of each per platform, in
// output_file_posix.cpp and output_file_win32.cpp (split/CMakeLists.txt builds one of them).
// Each reports failure by its return value, with the reason in last_system_error().
#pragma once

#include "write/output_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tranchette::output_calls {

using NativeHandle = OutputFile::NativeHandle;

/// Creates `path` for writing; it must not exist yet. On failure `name_taken` tells whether a
/// file of that name is the reason.
bool create_new_file(const std::filesystem::path& path, NativeHandle& handle, bool& name_taken);

/// Writes up to `size` bytes, at least one; `written` says how many.
bool write_some(NativeHandle handle, const char* data, std::size_t size, std::size_t& written);

bool close_file(NativeHandle handle);

/// Waits until the file's data is on the disk (fdatasync, FlushFileBuffers).
bool flush_file(NativeHandle handle);

/// flush_file of the closed file at `path`, opened again for it.
bool flush_path(const std::filesystem::path& path);

/// Asks the system to start writing bytes [offset, offset + size) of the file to the disk now,
/// without waiting (sync_file_range on Linux); nothing where there is no such request.
void start_write_back(NativeHandle handle, std::uint64_t offset, std::uint64_t size);

/// Lets the system drop the closed file's pages from its file cache, once the file is on the
/// disk (POSIX_FADV_DONTNEED); nothing where there is no such request.
void drop_from_file_cache(const std::filesystem::path& path);

/// Renames `from` over `to`, replacing a file of that name, the rename written through where the
/// system can do that in the same call (Windows).
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes `path`; a failure is ignored.
void remove_file(const std::filesystem::path& path);

/// For FileSystemSync: the folder `dir` opened so that its file system can be synced, or -1
/// where there is no such call (syncfs is Linux's).
int open_folder_to_sync(const std::filesystem::path& dir);
void close_folder(int folder);
/// Waits until everything written on the file system of `folder` is on the disk.
bool sync_file_system(int folder);

/// Makes the renames done in `dir` survive a power cut (fsync of the folder); false when there
/// was nothing to do (Windows writes each rename through) or the folder could not be opened.
bool flush_folder(const std::filesystem::path& dir);

} // namespace tranchette::output_calls
