// The JSONTestSuite parsing corpus kept in tests/data.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tranchette::tests {

/// The corpus files whose names start with `prefix` ("y_", "n_", "i_", or "" for all), sorted.
/// Throws std::runtime_error naming the folder when it is missing or holds no such file, so a
/// test that needs the corpus fails loudly rather than passing on nothing.
std::vector<std::filesystem::path> json_test_suite_files(std::string_view prefix = "");

} // namespace tranchette::tests
