// What the program needs from the console it runs in, the same on every platform.
#pragma once

#include "front/utf8_paths.h"
#include "split/split_job.h"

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

/// Lets the program go on when a stream it writes to closes (`| head`): on POSIX SIGPIPE is
/// ignored, so that such a write fails quietly rather than ending the program half-way through
/// a job; on Windows such a write fails quietly already. Failure leaves the signal as it was.
void keep_going_when_streams_close();

/// True when `stream` is an interactive terminal (a console window on Windows), false when it
/// goes to a file, a pipe or nowhere.
bool is_terminal(std::FILE* stream);

using front::path_from_utf8;
using front::path_to_utf8;
using front::shown_path;
using tranchette::shown_text;

} // namespace tranchette::cli
