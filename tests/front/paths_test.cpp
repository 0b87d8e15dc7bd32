// What the front ends make of paths: what a path names (the checks of "Split JSON" and drops
// depend on it), which dropped paths fill the two fields, and where the choosers open next.
#include "front/chooser_folders.h"
#include "front/dropped_paths.h"
#include "front/path_kind.h"
#include "front/utf8_paths.h"
#include "split/split_job.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tranchette::front {
namespace {

using tests::TempDir;

/// A scratch folder with a file and a folder in it.
struct Places {
    TempDir dir;
    std::filesystem::path file = dir / "export.json";
    std::filesystem::path folder = dir / "out";
    std::filesystem::path missing = dir / "missing.json";
    Places() {
        tests::write_file(file, "{}");
        std::filesystem::create_directory(folder);
    }
};

/// "file", "folder" or "nothing": what the two checks say of `path`.
std::string kind(const std::filesystem::path& path) {
    const bool file = names_regular_file(path);
    const bool folder = names_directory(path);
    if (file && folder) {
        return "both";
    }
    return file ? "file" : folder ? "folder" : "nothing";
}

TEST(PathKind, FilesFoldersAndNothing) {
    Places places;
    EXPECT_EQ(kind(places.file), "file");
    EXPECT_EQ(kind(places.folder), "folder");
    EXPECT_EQ(kind(places.missing), "nothing");
    EXPECT_EQ(kind(places.file / "below"), "nothing");
    EXPECT_EQ(kind({}), "nothing");
}

#ifdef _WIN32
TEST(PathKind, VerbatimAndLongPathsOnWindows) {
    Places places;
    // "\\?\" paths go to the file system as they stand: the C runtime's stat refuses them.
    const std::wstring verbatim =
        L"\\\\?\\" + std::filesystem::absolute(places.dir.path()).wstring();
    EXPECT_EQ(kind(verbatim + L"\\export.json"), "file");
    EXPECT_EQ(kind(verbatim + L"\\out"), "folder");
    EXPECT_EQ(kind(verbatim + L"\\missing.json"), "nothing");

    // Beyond the 260 characters of MAX_PATH.
    std::filesystem::path deep = places.dir.path();
    for (int i = 0; i < 6; ++i) {
        deep /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
    }
    std::filesystem::create_directories(deep);
    tests::write_file(deep / "export.json", "{}");
    ASSERT_GT(deep.wstring().size(), 300u);
    EXPECT_EQ(kind(deep / "export.json"), "file");
    EXPECT_EQ(kind(deep), "folder");
    EXPECT_EQ(kind(deep / "missing.json"), "nothing");
}
#else
TEST(PathKind, LinksAreFollowedAndDevicesAreNoFiles) {
    Places places;
    std::filesystem::create_symlink(places.file, places.dir / "file link");
    std::filesystem::create_directory_symlink(places.folder, places.dir / "folder link");
    std::filesystem::create_symlink(places.missing, places.dir / "dangling link");
    EXPECT_EQ(kind(places.dir / "file link"), "file");
    EXPECT_EQ(kind(places.dir / "folder link"), "folder");
    EXPECT_EQ(kind(places.dir / "dangling link"), "nothing");
    EXPECT_EQ(kind("/dev/null"), "nothing");
}
#endif

struct DropCase {
    const char* name;
    std::vector<std::string> items; ///< in the scratch folder
    int input;                      ///< position of the input file taken; -1: none
    int output;                     ///< position of the output folder taken; -1: none
};

void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class DroppedPaths : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedPaths, FirstFileAndFirstFolder) {
    const DropCase& c = GetParam();
    Places places;
    tests::write_file(places.dir / "other.json", "{}");
    std::filesystem::create_directory(places.dir / "other");
    std::vector<std::filesystem::path> paths;
    for (const std::string& item : c.items) {
        paths.push_back(places.dir / item);
    }
    const DroppedChoice choice = choose_dropped(paths);
    EXPECT_EQ(choice.input_file ? static_cast<int>(*choice.input_file) : -1, c.input);
    EXPECT_EQ(choice.output_dir ? static_cast<int>(*choice.output_dir) : -1, c.output);
    EXPECT_EQ(choice.empty(), c.input < 0 && c.output < 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DroppedPaths,
    ::testing::Values(
        DropCase{"one_file", {"export.json"}, 0, -1}, DropCase{"one_folder", {"out"}, -1, 0},
        DropCase{"several", {"missing.json", "out", "export.json", "other", "other.json"}, 2, 1},
        DropCase{"two_files", {"other.json", "export.json"}, 0, -1},
        DropCase{"only_missing", {"missing.json", "gone"}, -1, -1}, DropCase{"none", {}, -1, -1}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// Control characters, and only they, become escapes; a name cannot start a line of its own.
TEST(ShownText, ControlCharactersAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain/name with spaces.json", "plain/name with spaces.json"},
        {"back\\slash", "back\\slash"},
        {"donn\xC3\xA9"
         "es \xF0\x9F\x99\x82",
         "donn\xC3\xA9"
         "es \xF0\x9F\x99\x82"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"a\tb", "a\\tb"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"\x1f\x7f\x20", "\\x1f\\x7f "},
        {"\x01", "\\x01"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(shown_text(text), shown) << text;
        EXPECT_EQ(shown_path(path_from_utf8(text)), shown) << text;
    }
}

TEST(ChooserFolders, InputOpensInTheFileFolderOutputInTheFolder) {
    const std::filesystem::path folder = std::filesystem::path("exports") / "2024";
    EXPECT_EQ(folder_to_remember(Chooser::input_file, folder / "export.json"), folder);
    EXPECT_EQ(folder_to_remember(Chooser::output_dir, folder), folder);
    EXPECT_NE(chooser_key(Chooser::input_file), chooser_key(Chooser::output_dir));
}

} // namespace
} // namespace tranchette::front
