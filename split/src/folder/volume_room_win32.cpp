// The room of a volume on Windows: the cluster size of the volume that holds the folder, and the
// bytes the user may still write there (quotas counted). NTFS has no fixed number of file slots,
// so none is told, and every file system Windows writes to takes names of 255 UTF-16 units (the
// default): GetVolumeInformationW would also read the volume's label, which needs read access
// to the device itself.
#include "folder/volume_room.h"

#include <windows.h>

#include <string>

namespace tranchette {

VolumeRoom volume_room(const std::filesystem::path& dir) {
    VolumeRoom room;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(dir.c_str(), &available, nullptr, nullptr)) {
        return room;
    }
    // The cluster size is the volume's: it is asked of its root.
    std::wstring root(dir.native().size() + MAX_PATH, L'\0');
    if (GetVolumePathNameW(dir.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        root.resize(wcslen(root.c_str()));
        DWORD sectors_per_cluster = 0;
        DWORD bytes_per_sector = 0;
        DWORD free_clusters = 0;
        DWORD clusters = 0;
        if (GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                              &clusters) &&
            sectors_per_cluster != 0 && bytes_per_sector != 0) {
            room.block_size = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
        }
    }
    room.free_blocks = available.QuadPart / room.block_size;
    return room;
}

} // namespace tranchette
