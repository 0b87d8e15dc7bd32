/*
 * Gives tests a scratch directory that lives as long as its object, and helpers that read, write
 * and list files or convert paths to and from UTF-8. The helpers throw on failure, and their error
 * messages get path names through utf8.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tranchette::tests {

TempDir::TempDir() {
    // Shared by the whole process, so two directories made in one run differ in name even if the
    // random part repeats.
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    // Just a taken name leads to another try, up to 101 in all; other failures throw from
    // create_directory at once.
    for (int attempt = 0;; ++attempt) {
        const std::string name = "tranchette-test-" + std::to_string(entropy()) + "-" +
                                 std::to_string(counter.fetch_add(1));
        // create_directory reports false when the name exists already: try another one.
        if (std::filesystem::create_directory(base / name)) {
            path_ = base / name;
            return;
        }
        if (attempt == 100) {
            throw std::filesystem::filesystem_error("cannot create a unique temporary directory",
                                                    base,
                                                    std::make_error_code(std::errc::file_exists));
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload reports failure without a filesystem_error, which must not leave a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps CR LF as it is on Windows, so byte comparisons hold.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open '" + utf8(path) + "'");
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read '" + utf8(path) + "'");
    }
    return content;
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffered bytes, so a late write failure is seen by the check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write '" + utf8(path) + "'");
    }
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string utf8(const std::filesystem::path& path) {
    // In C++20 u8string holds char8_t, so the units are copied one by one into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    // From char8_t the path reads the text as UTF-8; from plain char, Windows would use the native
    // narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace tranchette::tests
