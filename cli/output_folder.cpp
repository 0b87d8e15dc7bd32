#include "output_folder.h"

#include "console.h"

#include <system_error>

namespace tranchette::cli {

std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder,
                                                 std::vector<std::filesystem::path>& created) {
    std::string name = path_to_utf8(folder);
    name.insert(name.begin(), '\'');
    name += '\'';
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (std::filesystem::is_directory(status)) {
        return std::nullopt;
    }
    if (std::filesystem::exists(status)) {
        return "Error: " + name + " exists and is not a folder";
    }
    // The folders that will be made: the folder and each missing parent, outermost first.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty() && at != at.root_path();
         at = at.parent_path()) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(at, ignored))) {
            break;
        }
        missing.insert(missing.begin(), at);
        if (at.parent_path() == at) {
            break;
        }
    }
    // create_directories also reports a file that stands where a parent folder should be.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "Error: cannot create the output folder " + name + ": " + error.message();
    }
    created = std::move(missing);
    return std::nullopt;
}

void remove_created_folders(const std::vector<std::filesystem::path>& created) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        std::error_code error;
        // remove() takes a folder only when it is empty.
        if (!std::filesystem::remove(*it, error)) {
            return;
        }
    }
}

} // namespace tranchette::cli
