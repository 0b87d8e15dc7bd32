// Where the Windows window keeps the choosers' folders: an INI file,
// %APPDATA%\Tranchette\tranchette.ini, rather than the registry: one plain file that is easy to
// find, to read and to delete (nothing of the program is left in the registry once it is
// uninstalled), the place the Qt window's settings take on Windows too, and a file that each test
// can point at a folder of its own. (The Qt build writes its own form of INI, UTF-8 with Qt's
// escapes, so the two builds do not read each other's folders; a chooser then opens in its own
// default folder.)
#pragma once

#include "front/chooser_folders.h"

#include <filesystem>
#include <string>

namespace tranchette::win {

/// %APPDATA%\Tranchette\tranchette.ini; empty when the folder of application data is unknown.
std::filesystem::path default_settings_file();

/// The folder remembered for `chooser` in `settings_file`; empty when there is none, or the file
/// or the folder cannot be read.
std::wstring read_chooser_folder(const std::filesystem::path& settings_file,
                                 front::Chooser chooser);

/// Remembers `folder` for `chooser` in `settings_file`, creating the file and its folder when
/// missing (as UTF-16, so that folders of any characters are kept). Failures are ignored: the
/// chooser then opens in its own default folder.
void write_chooser_folder(const std::filesystem::path& settings_file, front::Chooser chooser,
                          const std::wstring& folder);

} // namespace tranchette::win
