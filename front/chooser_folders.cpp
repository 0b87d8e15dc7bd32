/*
 * Gives each chooser its storage key and reduces a picked path to the folder to reopen.
 */
#include "front/chooser_folders.h"

namespace tranchette::front {

std::string_view chooser_key(Chooser chooser) {
    return chooser == Chooser::input_file ? "input_folder" : "output_folder";
}

std::filesystem::path folder_to_remember(Chooser chooser, const std::filesystem::path& chosen) {
    if (chooser == Chooser::output_dir) {
        return chosen;
    }
    // "/data/in.json" gives "/data"; a bare file name gives an empty path.
    return chosen.parent_path();
}

} // namespace tranchette::front
