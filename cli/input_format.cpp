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
    auto name = input_file.filename().native();
    // The name of what the compressed file holds: "events.jsonl.gz" holds JSON Lines.
    for (const char* suffix : {".gz", ".zst", ".xz", ".bz2"}) {
        if (ends_in(name, suffix)) {
            name.resize(name.size() - std::char_traits<char>::length(suffix));
            break;
        }
    }
    return ends_in(name, ".jsonl") || ends_in(name, ".ndjson");
}

} // namespace tranchette::cli
