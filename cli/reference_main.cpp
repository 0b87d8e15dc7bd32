// tranchette-split-reference: writes, or checks, what the option table makes in the source tree:
// the synopsis and options of the manual page and of docs/cli.md, the synopsis in README.md and
// the four shell completions.
//
//   tranchette-split-reference write SOURCE_DIR   (after a change to cli/option_table.cpp)
//   tranchette-split-reference check SOURCE_DIR   (a test: status 1 and the files out of date)
#include "cli/completions.h"
#include "cli/reference_pages.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tranchette::cli;

namespace {

/// A file of the source tree and its text as the table makes it from the text it has now;
/// nothing when the file's markers are missing.
struct MadeFile {
    std::string path;
    std::function<std::optional<std::string>(const std::string&)> made;
};

/// `text` with each of `parts` (a name and what the table makes of it) put between its markers.
std::optional<std::string> with_parts(std::string text,
                                      const std::vector<std::pair<std::string, std::string>>& parts,
                                      bool roff) {
    for (const auto& [part, made] : parts) {
        std::optional<std::string> replaced = with_part_replaced(text, part, roff, made);
        if (!replaced) {
            return std::nullopt;
        }
        text = std::move(*replaced);
    }
    return text;
}

std::vector<MadeFile> made_files() {
    return {
        {"packaging/linux/tranchette-split.1",
         [](const std::string& text) {
             return with_parts(text, {{"synopsis", man_synopsis()}, {"options", man_options()}},
                               true);
         }},
        {"docs/cli.md",
         [](const std::string& text) {
             return with_parts(
                 text, {{"synopsis", markdown_synopsis()}, {"options", markdown_options()}}, false);
         }},
        {"README.md",
         [](const std::string& text) {
             return with_parts(text, {{"synopsis", markdown_synopsis()}}, false);
         }},
        {"packaging/completions/tranchette-split.bash",
         [](const std::string&) { return std::optional(bash_completion()); }},
        {"packaging/completions/_tranchette-split",
         [](const std::string&) { return std::optional(zsh_completion()); }},
        {"packaging/completions/tranchette-split.fish",
         [](const std::string&) { return std::optional(fish_completion()); }},
        {"packaging/completions/tranchette-split-completion.ps1",
         [](const std::string&) { return std::optional(powershell_completion()); }},
    };
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "write" && mode != "check") {
        std::cerr << "usage: tranchette-split-reference write|check SOURCE_DIR\n";
        return 2;
    }
    const std::filesystem::path source_dir = argv[2];
    int status = 0;
    for (const MadeFile& file : made_files()) {
        const std::filesystem::path path = source_dir / file.path;
        const std::string text = read_text(path);
        const std::optional<std::string> made = file.made(text);
        if (!made) {
            std::cerr << file.path << ": the marker lines of what the option table makes are "
                      << "missing\n";
            status = 1;
        } else if (*made != text) {
            if (mode == "check") {
                std::cerr << file.path << ": not as cli/option_table.cpp makes it; run "
                          << "tranchette-split-reference write SOURCE_DIR\n";
                status = 1;
            } else {
                std::ofstream out(path, std::ios::binary);
                out << *made;
                if (!out.flush()) {
                    std::cerr << file.path << ": cannot write it\n";
                    status = 1;
                }
            }
        }
    }
    return status;
}
