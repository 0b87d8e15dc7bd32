// The command line of tranchette-split, once: every argument and option with its value, its help
// text and what the manual says beyond it. main.cpp makes CLI11's options from it, and
// tranchette-split-reference makes from it the manual page's and docs/cli.md's lists of options
// and the shell completions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tranchette::cli {

/// What an entry of the command line is, and so how main.cpp adds it and how a shell completes it.
enum class EntryKind {
    input_file,    ///< a positional argument: an existing file
    output_folder, ///< a positional argument: a folder
    option,        ///< an option with a value (free text, or one of `choices`)
    flag,          ///< an option without a value
    help,          ///< CLI11's own -h,--help
    version,       ///< --version
};

/// One argument or option of tranchette-split.
struct CommandLineEntry {
    EntryKind kind;
    /// CLI11's form of the names: "--size", "-q,--quiet", or a positional's name ("INPUT").
    std::string names;
    /// The value's name in the help ("N", "FORMAT"); empty for a flag or a positional.
    std::string value_name;
    /// The value when the option is left out, shown in the help; empty when none is shown.
    std::string default_value;
    /// The only values the option takes; empty when any text is checked by main.cpp instead.
    std::vector<std::string> choices;
    /// A few words for a shell's completion menu.
    std::string summary;
    /// The help text `--help` shows, line ends included.
    std::string help;
    /// What the manual page and docs/cli.md add after the help text; may be empty.
    std::string details;
    /// For an option given at most once: the hint after "given more than once; ".
    std::string once_hint;
};

/// Every entry, in the order `--help` lists them: the positionals, then the options.
const std::vector<CommandLineEntry>& command_line_entries();

/// The entry whose `names` is `names` exactly. A name the table does not hold is a mistake in
/// the program: it ends the program with a message on standard error.
const CommandLineEntry& command_line_entry(std::string_view names);

/// True for INPUT and OUTPUT_DIR, the arguments without a name.
bool is_positional(const CommandLineEntry& entry);

/// `parts` one after the other with `between` between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view between);

/// The names of an entry, in the order `names` gives them: {"-q", "--quiet"}, {"INPUT"}.
std::vector<std::string> entry_names(const CommandLineEntry& entry);

} // namespace tranchette::cli
