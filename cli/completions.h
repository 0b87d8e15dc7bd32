// The shell completions of tranchette-split, made from the option table: each completes the
// options' names, the values of an option with choices, a file for INPUT and a folder for
// OUTPUT_DIR.
#pragma once

#include <string>

namespace tranchette::cli {

/// For bash: a function and the `complete` line that binds it to tranchette-split.
std::string bash_completion();
/// For zsh: a `#compdef` file that calls _arguments.
std::string zsh_completion();
/// For fish: one `complete` line an option.
std::string fish_completion();
/// For PowerShell: a Register-ArgumentCompleter for tranchette-split and tranchette-split.exe.
std::string powershell_completion();

} // namespace tranchette::cli
