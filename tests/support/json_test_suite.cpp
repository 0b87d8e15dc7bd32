/*
 * Lists the corpus files with a given name prefix in sorted order, and throws when none is found.
 */
#include "tests/support/json_test_suite.h"

#include "tests/support/test_files.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace tranchette::tests {

std::vector<std::filesystem::path> json_test_suite_files(std::string_view prefix) {
    const std::filesystem::path dir = path_from_utf8(TRANCHETTE_JSON_TEST_SUITE_DIR);
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened sets the error code and skips the loop, leaving the list
    // empty for the throw below.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        if (utf8(it->path().filename()).starts_with(prefix)) {
            files.push_back(it->path());
        }
    }
    if (files.empty()) {
        throw std::runtime_error("the JSONTestSuite corpus is missing: no '" + std::string(prefix) +
                                 "' files in " + utf8(dir));
    }
    // Directory iteration has no specified order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace tranchette::tests
