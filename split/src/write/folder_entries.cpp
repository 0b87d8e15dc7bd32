// What listing a folder does the same way everywhere.
#include "write/folder_entries.h"

#include "write/output_folder.h"

namespace tranchette {

bool for_each_regular_file(const std::filesystem::path& dir,
                           const std::function<bool(const std::filesystem::path& name)>& each,
                           FileIdentity* listed) {
    OutputFolder folder;
    if (!folder.open(dir)) {
        return false;
    }
    if (listed != nullptr) {
        *listed = folder.identity();
    }
    return for_each_regular_file(folder, each);
}

} // namespace tranchette
