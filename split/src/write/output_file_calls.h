// The system calls behind output_file.cpp: one definition of each per platform, in
// output_file_posix.cpp and output_file_win32.cpp (split/CMakeLists.txt builds one of them).
// Each reports failure by its return value, with the reason in last_system_error().
#pragma once

#include "folder/output_folder.h"
#include "write/output_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tranchette::output_calls {

/// Creates the entry `name` of `folder` for writing; it must not exist yet (not even as a link).
/// On failure `name_taken` tells whether an entry of that name is the reason.
bool create_new_file(const OutputFolder& folder, const std::filesystem::path& name,
                     NativeHandle& handle, bool& name_taken);

/// Writes up to `size` bytes, at least one; `written` says how many.
bool write_some(NativeHandle handle, const char* data, std::size_t size, std::size_t& written);

bool close_file(NativeHandle handle);

/// Waits until the file's data is on the disk (fdatasync, FlushFileBuffers).
bool flush_file(NativeHandle handle);

/// flush_file of the closed file `name` of `folder`, opened again for it.
bool flush_path(const OutputFolder& folder, const std::filesystem::path& name);

/// Asks the system to start writing bytes [offset, offset + size) of the file to the disk now,
/// without waiting (sync_file_range on Linux); nothing where there is no such request.
void start_write_back(NativeHandle handle, std::uint64_t offset, std::uint64_t size);

/// Lets the system drop the closed file's pages from its file cache, once the file is on the
/// disk (POSIX_FADV_DONTNEED); nothing where there is no such request.
void drop_from_file_cache(const OutputFolder& folder, const std::filesystem::path& name);

/// Renames the entry `from` of `folder` over its entry `to`, replacing a file of that name, the
/// rename written through where the system can do that in the same call (Windows).
bool replace_file(const OutputFolder& folder, const std::filesystem::path& from,
                  const std::filesystem::path& to);

/// Removes the entry `name` of `folder`; a failure is ignored.
void remove_file(const OutputFolder& folder, const std::filesystem::path& name);

/// For FileSystemSync: a copy of the handle of `folder` that its file system can be synced by,
/// or -1 where there is no such call (syncfs is Linux's) or the folder is not open.
int open_folder_to_sync(const OutputFolder& folder);
void close_folder(int folder);
/// Waits until everything written on the file system of `folder` is on the disk.
bool sync_file_system(int folder);

/// Makes the renames done in `folder` survive a power cut (fsync of the folder); false when there
/// was nothing to do (Windows writes each rename through) or the folder is not open.
bool flush_folder(const OutputFolder& folder);

} // namespace tranchette::output_calls
