#include "cli/reference_pages.h"

#include "cli/option_table.h"

#include <vector>

namespace tranchette::cli {
namespace {

/// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/// `words` as roff prints them: backslashes as \e, and the hyphens of a word that starts with
/// one (an option's name) as minus signs.
std::string roff_words(std::string_view words) {
    std::string out;
    bool in_option = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char c = words[i];
        const char before = i == 0 ? ' ' : words[i - 1];
        if (c == ' ') {
            in_option = false;
        } else if (c == '-' && (before == ' ' || before == '(' || before == '"')) {
            in_option = true;
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && in_option) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

/// `text` as lines of roff text: each escaped, and kept as text when it would read as a request.
std::string roff_text(std::string_view text) {
    std::string out;
    for (const std::string& line : lines_of(text)) {
        if (line.starts_with(".") || line.starts_with("'")) {
            out += "\\&";
        }
        out += roff_words(line) + "\n";
    }
    return out;
}

/// A roff request line: `request` (".B") and its arguments, escaped.
std::string roff_request(std::string_view request, std::string_view arguments) {
    return std::string(request) + " " + roff_words(arguments) + "\n";
}

/// `text` as Markdown shows it: the characters that would start emphasis, code, a link or
/// markup written with a backslash before them.
std::string markdown_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '*' || c == '_' || c == '`' || c == '~' || c == '<' || c == '[') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

/// The help text as a paragraph of its own: with a full stop at its end unless it ends with an
/// example.
std::string help_paragraph(const CommandLineEntry& entry) {
    const std::size_t last_line = entry.help.rfind('\n');
    const bool example =
        entry.help.find("Example: ", last_line == std::string::npos ? 0 : last_line) !=
        std::string::npos;
    std::string text = entry.help;
    if (!example && !text.ends_with('.')) {
        text += '.';
    }
    return text;
}

/// What the manual adds after the help text: "Default: 5000000." when the entry shows a default,
/// then the details. Empty when there are neither.
std::string details_paragraph(const CommandLineEntry& entry) {
    std::string text;
    if (!entry.default_value.empty()) {
        text.append("Default: ").append(entry.default_value).append(".");
        if (!entry.details.empty()) {
            text += '\n';
        }
    }
    text += entry.details;
    return text;
}

/// The entries the synopsis shows: all but --help and --version.
bool in_synopsis(const CommandLineEntry& entry) {
    return entry.kind != EntryKind::help && entry.kind != EntryKind::version;
}

/// What follows an option's names in the synopsis and the lists: "N", "json|jsonl", or nothing.
std::string value_text(const CommandLineEntry& entry) {
    return entry.choices.empty() ? entry.value_name : joined(entry.choices, "|");
}

} // namespace

std::string man_synopsis() {
    std::string out = roff_request(".B", "tranchette-split");
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (!in_synopsis(entry)) {
            continue;
        }
        if (is_positional(entry)) {
            out += roff_request(".I", entry.names);
            continue;
        }
        const std::string names = "[ " + joined(entry_names(entry), " | ");
        if (value_text(entry).empty()) {
            out += roff_request(".RB", names + " ]");
        } else {
            out += roff_request(".RB", names);
            out += roff_request(
                ".IR",
                (entry.choices.empty() ? entry.value_name : joined(entry.choices, " | ")) + " ]");
        }
    }
    return out;
}

std::string man_options() {
    std::string out;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (is_positional(entry)) {
            continue;
        }
        out += ".TP\n";
        const std::vector<std::string> names = entry_names(entry);
        if (!entry.choices.empty()) {
            out += roff_request(".BI", entry.names + " \" " + joined(entry.choices, "\" | "));
        } else if (!entry.value_name.empty()) {
            out += roff_request(".BI", entry.names + " \" " + entry.value_name + "\"");
        } else if (names.size() == 1) {
            out += roff_request(".B", names[0]);
        } else {
            out += roff_request(".BR", joined(names, " \", \" "));
        }
        out += roff_text(help_paragraph(entry));
        if (!details_paragraph(entry).empty()) {
            out += ".IP\n";
            out += roff_text(details_paragraph(entry));
        }
    }
    return out;
}

std::string markdown_synopsis() {
    std::string out = "```\ntranchette-split";
    std::size_t column = out.size() - 4;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (!in_synopsis(entry)) {
            continue;
        }
        std::string word = is_positional(entry) ? "" : "[";
        word += is_positional(entry) ? entry.names : joined(entry_names(entry), "|");
        if (!is_positional(entry)) {
            if (!value_text(entry).empty()) {
                word += " ";
                word += value_text(entry);
            }
            word += "]";
        }
        if (column + 1 + word.size() > 96) {
            out += "\n                ";
            column = 16;
        }
        out += " " + word;
        column += 1 + word.size();
    }
    return out + "\n```\n";
}

std::string markdown_options() {
    std::string out;
    for (const CommandLineEntry& entry : command_line_entries()) {
        if (is_positional(entry)) {
            continue;
        }
        // `-q`, `--quiet`; `--size N`: the value after the last name.
        const std::vector<std::string> plain = entry_names(entry);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            std::string name = "`";
            name += plain[i];
            if (i + 1 == plain.size() && !value_text(entry).empty()) {
                name += " ";
                name += value_text(entry);
            }
            name += "`";
            names.push_back(name);
        }
        out += out.empty() ? "### " : "\n### ";
        out += joined(names, ", ");
        out += "\n\n";
        out += markdown_text(help_paragraph(entry)) + "\n";
        if (!details_paragraph(entry).empty()) {
            out += '\n';
            out += markdown_text(details_paragraph(entry));
            out += '\n';
        }
    }
    return out;
}

std::string begin_marker(std::string_view part, bool roff) {
    const std::string text =
        "made from cli/option_table.cpp by tranchette-split-reference: " + std::string(part);
    return roff ? ".\\\" " + text : "<!-- " + text + " -->";
}

std::string end_marker(std::string_view part, bool roff) {
    const std::string text = "end of what is made: " + std::string(part);
    return roff ? ".\\\" " + text : "<!-- " + text + " -->";
}

std::optional<std::string> with_part_replaced(std::string_view file, std::string_view part,
                                              bool roff, std::string_view made) {
    const std::string begin = begin_marker(part, roff) + "\n";
    std::string end = "\n";
    end += end_marker(part, roff);
    const std::size_t begin_at = file.find(begin);
    if (begin_at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t content_at = begin_at + begin.size();
    const std::size_t end_at = file.find(end, content_at - 1);
    if (end_at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out(file.substr(0, content_at));
    out += made;
    out += file.substr(end_at + 1);
    return out;
}

} // namespace tranchette::cli
