#include "write/segment_name.h"

#include <string>

namespace tranchette {

namespace {

using string_type = std::filesystem::path::string_type;
using char_type = std::filesystem::path::value_type;

bool is_separator(char_type c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

} // namespace

std::filesystem::path segment_base_name(const std::filesystem::path& input_file) {
    // Work on the native text rather than path::filename()/stem(): stem() treats "..json" as
    // having no extension, and the text the user typed is taken as it stands.
    const string_type& text = input_file.native();
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) {
        --start;
    }
    string_type name = text.substr(start);
    const std::size_t dot = name.rfind(char_type('.'));
    if (dot != string_type::npos && name.find_first_not_of(char_type('.')) < dot) {
        name.resize(dot);
    }
    return std::filesystem::path(std::move(name));
}

std::filesystem::path record_segment_name(const std::filesystem::path& base, std::int64_t n) {
    std::filesystem::path name = base;
    name += "_segment_" + std::to_string(n) + ".json";
    return name;
}

std::filesystem::path media_segment_name(const std::filesystem::path& base, std::int64_t i,
                                         std::int64_t j) {
    std::filesystem::path name = base;
    name += "_segment_" + std::to_string(i) + "_" + std::to_string(j) + ".json";
    return name;
}

} // namespace tranchette
