#include "cli/input_format.h"

#include <string>

namespace tranchette::cli {

namespace {

// `name` ends in `suffix` (lower-case ASCII), ignoring the case of ASCII letters.
bool ends_in(const std::filesystem::path::string_type& name, const std::string& suffix) {
    if (name.size() < suffix.size()) {
        return false;
    }
    const std::size_t start = name.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto c = name[start + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<decltype(c)>(c - 'A' + 'a');
        }
        if (c != static_cast<decltype(c)>(suffix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool named_as_json_lines(const std::filesystem::path& input_file) {
    const auto name = input_file.filename().native();
    return ends_in(name, ".jsonl") || ends_in(name, ".ndjson");
}

} // namespace tranchette::cli
