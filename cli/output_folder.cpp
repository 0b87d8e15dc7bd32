/*
 * Checks what stands at a path, creates the folder when nothing is found there, and turns each
 * failure into one line of text for the caller to print.
 */
#include "output_folder.h"

#include "console.h"

#include <system_error>

namespace tranchette::cli {

std::optional<std::string> prepare_output_folder(const std::filesystem::path& folder) {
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
    // create_directories also reports a file that stands where a parent folder should be.
    std::filesystem::create_directories(folder, error);
    // Only the result of create_directories counts here: it resets the code that status() may have
    // set for a missing path.
    if (error) {
        return "Error: cannot create the output folder " + name + ": " + error.message();
    }
    return std::nullopt;
}

} // namespace tranchette::cli
