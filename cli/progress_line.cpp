#include "cli/progress_line.h"

#include "cli/byte_size_text.h"

#include <cmath>
#include <cstdio>

namespace tranchette::cli {

std::string short_duration(double seconds) {
    const double rounded = std::round(seconds);
    // Durations beyond a few years only come from a rate near zero; they are not worth a digit
    // more than the largest a line holds.
    const long long total = rounded < 0 ? 0 : rounded > 1e9 ? 1000000000LL : std::llround(rounded);
    char text[48];
    if (total < 60) {
        std::snprintf(text, sizeof text, "%lld s", total);
    } else if (total < 3600) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld h %02lld min", total / 3600, total % 3600 / 60);
    }
    return text;
}

std::string progress_line(const ProgressFigures& figures) {
    const double percent = figures.percent < 0 ? 0 : figures.percent > 100 ? 100 : figures.percent;
    char text[160];
    // Cut to one decimal rather than rounded: 99.99 % of the files is not yet 100.0 %.
    const double shown = std::floor(percent * 10) / 10;
    int length = std::snprintf(text, sizeof text, "%5.1f%%  %lld file%s", shown,
                               static_cast<long long>(figures.files_written),
                               figures.files_written == 1 ? "" : "s");
    std::string line(text, static_cast<std::size_t>(length));
    if (figures.seconds > 0 && percent > 0) {
        const double done_bytes = static_cast<double>(figures.input_bytes) * percent / 100;
        length =
            std::snprintf(text, sizeof text, "  %.1f MB/s", done_bytes / figures.seconds / 1e6);
        line.append(text, static_cast<std::size_t>(length));
        if (percent < 100) {
            const double left = figures.seconds * (100 - percent) / percent;
            line += "  about " + short_duration(left) + " left";
        }
    }
    return line;
}

std::string reading_line(const ReadingFigures& figures) {
    std::string line = "Reading: ";
    if (figures.size) {
        const double share = *figures.size == 0 ? 100
                                                : 100.0 * static_cast<double>(figures.read) /
                                                      static_cast<double>(*figures.size);
        // Cut rather than rounded, as the files' percentage: 99.6 % read is not yet all of it.
        const auto percent = static_cast<int>(std::floor(share > 100 ? 100 : share));
        line += std::to_string(percent) + "% of " + byte_size_text(*figures.size);
    } else {
        line += byte_size_text(figures.read);
    }
    if (figures.decompressed != figures.read) {
        line += " compressed, " + byte_size_text(figures.decompressed) + " of JSON";
    }
    if (figures.seconds > 0) {
        const double rate = static_cast<double>(figures.read) / figures.seconds;
        line += ", " + byte_size_text(static_cast<std::uint64_t>(rate)) + "/s";
    }
    return line;
}

} // namespace tranchette::cli
