#include "folder/spool_file.h"

#include "folder/segment_name.h"
#include "folder/temporary_name.h"

#include <windows.h>

namespace tranchette {

// Reached by its path in the folder held, which cannot be renamed while it is held (see
// output_folder_win32.cpp); the system deletes the file when its last handle closes, also when
// the job is killed.
bool create_spool_file(const OutputFolder& folder, const std::filesystem::path& base_name,
                       NativeHandle& handle) {
    const std::filesystem::path name =
        temporary_name_for(record_segment_name(base_name, 0)).filename();
    handle = CreateFileW((folder.path() / name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                             FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        handle = nullptr;
        return false;
    }
    return true;
}

} // namespace tranchette
