// Files and directories for tests: a private temporary directory and whole-file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::tests {

/// A new, empty directory under std::filesystem::temp_directory_path() with a unique name,
/// removed with everything in it when the object is destroyed (errors while removing are
/// ignored). Throws std::filesystem::filesystem_error when it cannot be created.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    /// path() / name.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

/// The whole content of the file at `path`, byte for byte. Throws std::runtime_error naming
/// the file when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// Creates or replaces the file at `path` with exactly `content`. Throws std::runtime_error
/// naming the file when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view content);

/// The names of the entries directly in `dir` (files, directories, anything), sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

/// The path's text as UTF-8 (on Windows the native form is UTF-16).
std::string utf8(const std::filesystem::path& path);

/// The path whose text is the UTF-8 `text`.
std::filesystem::path path_from_utf8(std::string_view text);

} // namespace tranchette::tests
