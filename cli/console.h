// What the program needs from the console it runs in, the same on every platform.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::cli {

/// The program's arguments as UTF-8, program name first. On Windows they are read again from
/// the wide-character command line (GetCommandLineW), since `argv` holds them in the ANSI code
/// page, which loses every character outside it; elsewhere `argv` is taken as it is. Never
/// fails: a Windows command line that cannot be read falls back to `argv`.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// Makes the console show the UTF-8 text the program writes (on Windows it sets the console's
/// output code page to UTF-8 and puts the old one back when the program exits normally;
/// elsewhere nothing is needed). Failure leaves the console as it was.
void use_utf8_console();

/// True when `stream` is an interactive terminal (a console window on Windows), false when it
/// goes to a file, a pipe or nowhere.
bool is_terminal(std::FILE* stream);

/// The path whose text is the UTF-8 `text`: the same characters whatever the platform's native
/// form of a path is.
std::filesystem::path path_from_utf8(std::string_view text);

/// The text of `path` as UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);

} // namespace tranchette::cli
