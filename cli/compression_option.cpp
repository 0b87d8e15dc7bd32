#include "cli/compression_option.h"

#include "cli/console.h"

#include <algorithm>

namespace tranchette::cli {

namespace {

// `digits` as a level from 1 to `largest`, or nothing.
std::optional<int> level_in(const std::string& digits, int largest) {
    if (digits.empty() || digits.size() > 2 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int level = std::stoi(digits);
    if (level > largest) {
        return std::nullopt;
    }
    return level;
}

} // namespace

std::optional<SplitOptions::Compression> parse_compression(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    SplitOptions::Compression compression;
    int largest = 0;
    if (kind == "gzip") {
        compression.kind = SegmentCompression::gzip;
        largest = 9;
    } else if (kind == "zstd") {
        compression.kind = SegmentCompression::zstd;
        largest = 19;
    } else {
        return std::nullopt;
    }
    if (colon != std::string::npos) {
        const std::optional<int> level = level_in(text.substr(colon + 1), largest);
        if (!level) {
            return std::nullopt;
        }
        compression.level = *level;
    }
    return compression;
}

std::string check_compression_text(const std::string& text) {
    if (!parse_compression(text)) {
        return "expected gzip or zstd, or gzip:1 to gzip:9, or zstd:1 to zstd:19, got '" +
               shown_text(text) + "'";
    }
    return {};
}

} // namespace tranchette::cli
