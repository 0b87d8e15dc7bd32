// What the option table makes: the completions in packaging/completions name every option, bash
// loads its completion and completes from it, and --help shows every entry of the table.
#include "tests/cli/program_run.h"
#include "tests/support/test_files.h"

#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace tranchette::tests {
namespace {

using cli::CommandLineEntry;
using cli::EntryKind;

const std::filesystem::path source_dir = TRANCHETTE_SOURCE_DIR;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// True when `text` holds `word` with no letter, digit or hyphen right before or after it.
bool holds_word(const std::string& text, const std::string& word) {
    const auto part_of_word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !part_of_word(text[at - 1])) &&
            (end == text.size() || !part_of_word(text[end]))) {
            return true;
        }
    }
    return false;
}

struct CompletionCase {
    const char* name;
    const char* file; ///< under packaging/completions
    /// How the file names the option `name`, as a word of its own: "--size" as fish writes it
    /// is "-l size".
    std::string (*written)(const std::string& name);
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletionNamesEveryOption : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionNamesEveryOption, AndEveryChoice) {
    const std::string text = read_text(source_dir / "packaging/completions" / GetParam().file);
    ASSERT_FALSE(text.empty()) << GetParam().file;
    for (const CommandLineEntry& entry : cli::command_line_entries()) {
        if (cli::is_positional(entry)) {
            continue;
        }
        for (const std::string& name : cli::entry_names(entry)) {
            EXPECT_TRUE(holds_word(text, GetParam().written(name)))
                << GetParam().written(name) << " in " << GetParam().file;
        }
        for (const std::string& choice : entry.choices) {
            EXPECT_TRUE(holds_word(text, choice)) << choice << " in " << GetParam().file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shells, CompletionNamesEveryOption,
    ::testing::Values(CompletionCase{"bash", "tranchette-split.bash",
                                     [](const std::string& name) { return name; }},
                      CompletionCase{"zsh", "_tranchette-split",
                                     [](const std::string& name) { return name; }},
                      CompletionCase{"fish", "tranchette-split.fish",
                                     [](const std::string& name) {
                                         return name.starts_with("--") ? "-l " + name.substr(2)
                                                                       : "-s " + name.substr(1);
                                     }},
                      CompletionCase{"powershell", "tranchette-split-completion.ps1",
                                     [](const std::string& name) { return "'" + name + "'"; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BashCase {
    const char* name;
    std::string words;    ///< the command line so far, the word being completed last
    std::string expected; ///< the completions, one a line
};

void PrintTo(const BashCase& c, std::ostream* os) {
    *os << c.name;
}

class BashCompletion : public ::testing::TestWithParam<BashCase> {};

// The file loads in bash, binds tranchette-split, and completes option names, an option's
// choices, and INPUT as a file then OUTPUT_DIR as a folder.
TEST_P(BashCompletion, CompletesFromTheTable) {
    TempDir dir;
    write_file(dir.path() / "export.json", "{}");
    std::filesystem::create_directory(dir.path() / "exports");
    const std::string script =
        "export LC_ALL=C\n"
        "source '" +
        (source_dir / "packaging/completions/tranchette-split.bash").string() +
        "' || exit 3\n"
        "complete -p tranchette-split | grep -q -- '-F _tranchette_split' || exit 4\n"
        "COMP_WORDS=(" +
        GetParam().words +
        ")\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_tranchette_split\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n";
    write_file(dir.path() / "complete.sh", script);
    const ProgramRun run = run_program({"/bin/bash", "complete.sh"}, dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletion,
    ::testing::Values(
        BashCase{"long_names", "tranchette-split --ma", "--max-bytes\n"},
        BashCase{
            "every_long_name", "tranchette-split export.json --",
            "--compress\n--dry-run\n--format\n--help\n--input-format\n--jobs\n--max-bytes\n--name\n"
            "--path\n--quiet\n--replace\n--size\n--version\n"},
        BashCase{"name_a_value_of_its_own", "tranchette-split - --name ''", "\n"},
        BashCase{"choices", "tranchette-split --format js", "json\njsonl\n"},
        BashCase{"a_value_of_its_own", "tranchette-split --size ''", "\n"},
        BashCase{"input_a_file", "tranchette-split --size 10 exp", "export.json\nexports\n"},
        BashCase{"output_dir_a_folder", "tranchette-split export.json --path /a exp", "exports\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --help shows every entry of the table, each line of its help text, so that main.cpp adds them
// all.
TEST(HelpText, ShowsEveryEntryOfTheTable) {
    TempDir dir;
    const ProgramRun help = run_program({TRANCHETTE_SPLIT_PROGRAM, "--help"}, dir.path());
    ASSERT_EQ(help.exit_status, 0);
    for (const CommandLineEntry& entry : cli::command_line_entries()) {
        std::string shown = entry.names;
        if (!entry.value_name.empty()) {
            shown += " " + entry.value_name;
        }
        EXPECT_NE(help.out.find("  " + shown), std::string::npos) << shown << "\n" << help.out;
        std::istringstream lines(entry.help);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
        }
    }
}

} // namespace
} // namespace tranchette::tests
