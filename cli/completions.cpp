#include "cli/completions.h"

#include "cli/option_table.h"

#include <string_view>
#include <vector>

namespace tranchette::cli {
namespace {

const char* const made_note = "Made from cli/option_table.cpp by tranchette-split-reference: "
                              "edit the table, not this file.";

bool takes_value(const CommandLineEntry& entry) {
    return entry.kind == EntryKind::option;
}

/// `text` in single quotes for a POSIX shell or fish: a quote inside ends the quoting, is
/// written escaped and starts it again.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

/// `text` in single quotes for PowerShell, which doubles a quote inside.
std::string powershell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return out + "'";
}

/// Every option name of the table, long and short.
std::vector<std::string> all_option_names() {
    std::vector<std::string> names;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (!is_positional(entry)) {
            for (const std::string& name : entry_names(entry)) {
                names.push_back(name);
            }
        }
    }
    return names;
}

/// The names of the options that take a value, as one bash or zsh pattern: "--size|--path".
std::string value_option_pattern() {
    std::vector<std::string> names;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (takes_value(entry)) {
            for (const std::string& name : entry_names(entry)) {
                names.push_back(name);
            }
        }
    }
    return joined(names, "|");
}

} // namespace

std::string bash_completion() {
    std::string out = "# bash completion of tranchette-split. " + std::string(made_note) + "\n";
    out += "_tranchette_split() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    case $prev in\n";
    std::vector<std::string> free_values;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (!takes_value(entry)) {
            continue;
        }
        if (entry.choices.empty()) {
            free_values.push_back(joined(entry_names(entry), "|"));
        } else {
            out += "        " + joined(entry_names(entry), "|") +
                   ")\n"
                   "            mapfile -t COMPREPLY < <(compgen -W " +
                   shell_quoted(joined(entry.choices, " ")) +
                   " -- \"$cur\")\n"
                   "            return ;;\n";
        }
    }
    if (!free_values.empty()) {
        out += "        " + joined(free_values, "|") +
               ")\n"
               "            # A value of the user's own.\n"
               "            COMPREPLY=()\n"
               "            return ;;\n";
    }
    out +=
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W " +
        shell_quoted(joined(all_option_names(), " ")) +
        " -- \"$cur\")\n"
        "        return\n"
        "    fi\n"
        "    # The arguments before this one, each option's value skipped: INPUT first, a file;\n"
        "    # then OUTPUT_DIR, a folder.\n"
        "    local i arguments=0\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            " +
        value_option_pattern() +
        ") ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) ((arguments++)) ;;\n"
        "        esac\n"
        "    done\n"
        "    if ((arguments == 0)); then\n"
        "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "    else\n"
        "        mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
        "    fi\n"
        "}\n"
        "complete -o filenames -F _tranchette_split tranchette-split\n";
    return out;
}

std::string zsh_completion() {
    std::string out = "#compdef tranchette-split\n# zsh completion of tranchette-split. " +
                      std::string(made_note) + "\n_arguments -s -S \\\n";
    int position = 0;
    for (const CommandLineEntry& entry : command_line_entries()) {
        std::string argument;
        const std::vector<std::string> names = entry_names(entry);
        switch (entry.kind) {
        case EntryKind::input_file:
            argument = std::to_string(++position) + ":" + entry.names + ":_files";
            break;
        case EntryKind::output_folder:
            argument = std::to_string(++position) + ":" + entry.names + ":_files -/";
            break;
        default: {
            // Names that exclude each other (-q and --quiet), or everything (--help).
            std::string exclusions;
            if (entry.kind == EntryKind::help || entry.kind == EntryKind::version) {
                exclusions = "(- *)";
            } else if (names.size() > 1) {
                exclusions = "(" + joined(names, " ") + ")";
            }
            std::string value;
            if (takes_value(entry)) {
                value = ":" + entry.value_name + ":" +
                        (entry.choices.empty() ? " " : "(" + joined(entry.choices, " ") + ")");
            }
            for (const std::string& name : names) {
                out += "    " +
                       shell_quoted(exclusions + name + "[" + entry.summary + "]" + value) +
                       " \\\n";
            }
            continue;
        }
        }
        out += "    " + shell_quoted(argument) + " \\\n";
    }
    // The last line ends the command.
    out.erase(out.size() - 3);
    return out + "\n";
}

std::string fish_completion() {
    std::string out = "# fish completion of tranchette-split. " + std::string(made_note) + "\n";
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (is_positional(entry)) {
            continue;
        }
        out += "complete -c tranchette-split";
        for (const std::string& name : entry_names(entry)) {
            out += name.starts_with("--") ? " -l " + name.substr(2) : " -s " + name.substr(1);
        }
        if (takes_value(entry)) {
            // A value of its own, never a file name.
            out += " -x";
            if (!entry.choices.empty()) {
                out += " -a " + shell_quoted(joined(entry.choices, " "));
            }
        }
        out += " -d " + shell_quoted(entry.summary) + "\n";
    }
    return out;
}

std::string powershell_completion() {
    std::string out = "# PowerShell completion of tranchette-split. " + std::string(made_note) +
                      "\n# Load it in a session, or from $PROFILE: . 'C:\\Program "
                      "Files\\Tranchette\\tranchette-split-completion.ps1'\n";
    out +=
        "Register-ArgumentCompleter -Native -CommandName 'tranchette-split', "
        "'tranchette-split.exe' -ScriptBlock {\n"
        "    param($wordToComplete, $commandAst, $cursorPosition)\n"
        "    # Each option: its name, a few words, the values it takes (none: any, or no value).\n"
        "    $options = @(\n";
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (is_positional(entry)) {
            continue;
        }
        std::vector<std::string> choices;
        for (const std::string& choice : entry.choices) {
            choices.push_back(powershell_quoted(choice));
        }
        for (const std::string& name : entry_names(entry)) {
            out += "        ,@(" + powershell_quoted(name) + ", " +
                   powershell_quoted(entry.summary) + ", @(" + joined(choices, ", ") + "))\n";
        }
    }
    out +=
        "    )\n"
        "    $before = @($commandAst.CommandElements | Where-Object { $_.Extent.EndOffset -lt "
        "$cursorPosition })\n"
        "    $previous = if ($before.Count -gt 1) { $before[-1].ToString() } else { '' }\n"
        "    foreach ($option in $options) {\n"
        "        if ($option[0] -ceq $previous -and $option[2].Count -gt 0) {\n"
        "            $option[2] | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object "
        "{\n"
        "                [System.Management.Automation.CompletionResult]::new($_, $_, "
        "'ParameterValue', $_)\n"
        "            }\n"
        "            return\n"
        "        }\n"
        "    }\n"
        "    if ($wordToComplete -like '-*') {\n"
        "        $options | Where-Object { $_[0] -like \"$wordToComplete*\" } | ForEach-Object {\n"
        "            [System.Management.Automation.CompletionResult]::new($_[0], $_[0], "
        "'ParameterName', $_[1])\n"
        "        }\n"
        "    }\n"
        "    # Otherwise nothing: PowerShell offers the paths, for INPUT and OUTPUT_DIR.\n"
        "}\n";
    return out;
}

} // namespace tranchette::cli
