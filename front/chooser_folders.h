// Where the file and folder choosers open: the folders the user last picked in them, kept between
// runs as key/value texts in a store that each front end provides (QSettings in the Qt window,
// an INI file in %APPDATA%\Tranchette on Windows). This is the only thing a window remembers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tranchette::front {

/// Which chooser a remembered folder belongs to.
enum class Chooser { input_file, output_dir };

/// The group and the key under which a chooser's folder is stored: "choosers" with
/// "input_folder" or "output_folder" (in a QSettings key, "choosers/input_folder").
inline constexpr std::string_view chooser_group = "choosers";
std::string_view chooser_key(Chooser chooser);

/// The folder a chooser's next opening starts in after the user picked `chosen`: for the input
/// chooser the folder holding the chosen file, for the output chooser the chosen folder itself.
std::filesystem::path folder_to_remember(Chooser chooser, const std::filesystem::path& chosen);

} // namespace tranchette::front
