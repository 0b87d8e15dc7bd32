/*
 * Builds segment file names from the input's name and the files' numbers, and takes such names
 * apart again. The base that segment_base_name cuts from the input path goes into
 * record_segment_name or media_segment_name, which append the marker, the numbers, the format's
 * extension and the compression suffix. parse_segment_name undoes this from the outside in, so a
 * change to what the two builders append has to be matched there. The temporary-name code relies
 * on that reading to tell which base a leftover file belongs to. The functions work on text alone
 * and touch no file.
 */
#include "folder/segment_name.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace tranchette {

namespace {

using string_type = std::filesystem::path::string_type;
using char_type = std::filesystem::path::value_type;

// Outside Windows a backslash is an ordinary character of a file name, so it stays part of the
// base.
bool is_separator(char_type c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

constexpr std::string_view marker = "_segment_";

bool ends_with(const string_type& text, std::string_view ascii) {
    // The size test comes first because the subtraction below is unsigned and would wrap for a
    // text shorter than the suffix.
    return text.size() >= ascii.size() &&
           text.compare(text.size() - ascii.size(), ascii.size(), native_ascii(ascii)) == 0;
}

// The number `digits` write, when they are decimal digits (at least one) within the 64-bit range.
std::optional<std::int64_t> number_in(const string_type& digits) {
    std::string ascii;
    for (const char_type c : digits) {
        // Checked here because from_chars alone would take a leading minus and would stop quietly
        // at the first foreign character, reading "12x" as 12. It also makes the narrowing cast
        // below lossless.
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        ascii += static_cast<char>(c);
    }
    std::int64_t value = 0;
    const std::from_chars_result read =
        std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (read.ec != std::errc{}) {
        return std::nullopt; // no digits, or too many
    }
    return value;
}

} // namespace

namespace {

// ".gz", ".zst", ".xz" or ".bz2", in any case: what a compressed file's name ends in.
bool has_compression_suffix(const string_type& extension) {
    string_type lower = extension;
    for (char_type& c : lower) {
        if (c >= char_type('A') && c <= char_type('Z')) {
            c = static_cast<char_type>(c - char_type('A') + char_type('a'));
        }
    }
    return lower == native_ascii(".gz") || lower == native_ascii(".zst") ||
           lower == native_ascii(".xz") || lower == native_ascii(".bz2");
}

} // namespace

std::filesystem::path segment_base_name(const std::filesystem::path& input_file) {
    // Work on the native text rather than path::filename()/stem(): stem() treats "..json" as
    // having no extension, and the text the user typed is taken as it stands.
    const string_type& text = input_file.native();
    // A path that ends in a separator leaves start at the end, and the base comes out empty.
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) {
        --start;
    }
    string_type name = text.substr(start);
    // A compressed file's name loses its compression suffix first ("export.json.gz").
    for (int suffix = 0; suffix < 2; ++suffix) {
        const std::size_t dot = name.rfind(char_type('.'));
        // When the name is nothing but dots, the search gives npos, which is larger than any
        // position, so such a name is kept whole as well.
        if (dot == string_type::npos || name.find_first_not_of(char_type('.')) >= dot) {
            break;
        }
        // Read before the resize cuts it off. For "export.json.gz" the first pass drops ".gz" and
        // the second ".json"; for "export.final.json" the first pass drops ".json" and the loop
        // ends, keeping "export.final".
        const bool compressed = has_compression_suffix(name.substr(dot));
        name.resize(dot);
        if (!compressed) {
            break;
        }
    }
    return std::filesystem::path(std::move(name));
}

std::string_view compression_suffix(SegmentCompression compression) {
    switch (compression) {
    case SegmentCompression::gzip:
        return ".gz";
    case SegmentCompression::zstd:
        return ".zst";
    case SegmentCompression::none:
        break;
    }
    return "";
}

std::filesystem::path record_segment_name(const std::filesystem::path& base, std::int64_t n,
                                          bool json_lines, SegmentCompression compression) {
    std::filesystem::path name = base;
    // Path's += joins text without adding a separator, which /= would do.
    name += std::string(marker) + std::to_string(n) + (json_lines ? ".jsonl" : ".json") +
            std::string(compression_suffix(compression));
    return name;
}

std::filesystem::path media_segment_name(const std::filesystem::path& base, std::int64_t i,
                                         std::int64_t j, SegmentCompression compression) {
    std::filesystem::path name = base;
    name += std::string(marker) + std::to_string(i) + "_" + std::to_string(j) + ".json" +
            std::string(compression_suffix(compression));
    return name;
}

std::optional<SegmentName> parse_segment_name(const std::filesystem::path& name) {
    const string_type& text = name.native();
    // The last marker counts, since the base may contain one itself: "a_segment_2_segment_3.json"
    // gives base "a_segment_2" and number 3.
    const std::size_t at = text.rfind(native_ascii(marker));
    if (at == string_type::npos) {
        return std::nullopt;
    }
    SegmentName parts;
    string_type numbers = text.substr(at + marker.size());
    for (const SegmentCompression compression :
         {SegmentCompression::gzip, SegmentCompression::zstd}) {
        const std::string_view suffix = compression_suffix(compression);
        if (ends_with(numbers, suffix)) {
            parts.compression = compression;
            numbers.resize(numbers.size() - suffix.size());
            break; // one suffix: "1.json.zst.gz" is no segment name
        }
    }
    if (ends_with(numbers, ".jsonl")) {
        parts.json_lines = true;
        numbers.resize(numbers.size() - 6);
    } else if (ends_with(numbers, ".json")) {
        numbers.resize(numbers.size() - 5);
    } else {
        return std::nullopt;
    }
    const std::size_t underscore = numbers.find(char_type('_'));
    // Without an underscore, the npos count makes substr take the whole text.
    const std::optional<std::int64_t> first = number_in(numbers.substr(0, underscore));
    if (!first) {
        return std::nullopt;
    }
    parts.first = *first;
    if (underscore != string_type::npos) {
        // Two numbers: a media-mode name, which is never JSON Lines.
        parts.second = number_in(numbers.substr(underscore + 1));
        // A second underscore fails here too: "1_2_3" leaves "2_3", which is not all digits.
        if (!parts.second || parts.json_lines) {
            return std::nullopt;
        }
    }
    parts.base = std::filesystem::path(text.substr(0, at));
    return parts;
}

} // namespace tranchette
