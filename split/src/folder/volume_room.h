// What the volume that holds the output folder has room for, as its system tells it: one
// definition per platform, in volume_room_posix.cpp and volume_room_win32.cpp (split/CMakeLists.txt
// builds one of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tranchette {

/// The figures a job's segment files are checked against before the first is written.
struct VolumeRoom {
    /// The longest file name the folder takes, in code units of the system's paths: bytes, as
    /// pathconf's NAME_MAX tells it where it does; UTF-16 units on Windows.
    std::size_t longest_name = 255;
    /// Bytes of one block (a cluster on Windows): every file fills a whole number of them.
    std::uint64_t block_size = 4096;
    /// Blocks an ordinary user may still fill; nothing when the system cannot tell.
    std::optional<std::uint64_t> free_blocks;
    /// Files an ordinary user may still make; nothing where the file system keeps no count of
    /// them (Windows, and file systems that make file slots as they go).
    std::optional<std::uint64_t> free_files;
};

/// The free blocks in bytes (UINT64_MAX when more than that); nothing when the system does not
/// tell.
inline std::optional<std::uint64_t> free_bytes(const VolumeRoom& room) {
    if (!room.free_blocks) {
        return std::nullopt;
    }
    return *room.free_blocks > UINT64_MAX / room.block_size ? UINT64_MAX
                                                            : *room.free_blocks * room.block_size;
}

/// The figures of the volume that holds `dir`, all read through one handle on the folder where
/// the system has one. Never fails: what the system does not tell keeps the value above
/// (a folder that cannot be opened tells nothing).
VolumeRoom volume_room(const std::filesystem::path& dir);

} // namespace tranchette
