#include "cli/byte_size_text.h"

#include <array>
#include <limits>

namespace tranchette::cli {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

struct Unit {
    std::string_view name;
    std::uint64_t bytes;
};

constexpr std::uint64_t kilo = 1000;
constexpr std::uint64_t kibi = 1024;
// clang-format 14 reads the products in this table as pointer declarations.
// clang-format off
constexpr std::array<Unit, 9> units{{
    {"B", 1},
    {"kB", kilo},
    {"MB", kilo * kilo},
    {"GB", kilo * kilo * kilo},
    {"TB", kilo * kilo * kilo * kilo},
    {"KiB", kibi},
    {"MiB", kibi * kibi},
    {"GiB", kibi * kibi * kibi},
    {"TiB", kibi * kibi * kibi * kibi},
}};
// clang-format on

} // namespace

std::optional<std::uint64_t> parse_byte_size(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    std::uint64_t number = 0;
    std::size_t digits = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        const auto digit = static_cast<std::uint64_t>(text[digits] - '0');
        if (number > (max - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
        ++digits;
    }
    if (digits == 0 || number == 0) {
        return std::nullopt;
    }
    std::string_view unit = text.substr(digits);
    while (!unit.empty() && is_blank(unit.front())) {
        unit.remove_prefix(1);
    }
    if (unit.empty()) {
        return number;
    }
    for (const Unit& known : units) {
        if (same_letters(unit, known.name)) {
            if (number > max / known.bytes) {
                return std::nullopt;
            }
            return number * known.bytes;
        }
    }
    return std::nullopt;
}

std::string byte_size_text(std::uint64_t bytes) {
    if (bytes < kilo) {
        return std::to_string(bytes) + " B";
    }
    // units[1] to units[4]: kB to TB.
    std::size_t unit = 1;
    while (unit < 4 && bytes / units[unit + 1].bytes > 0) {
        ++unit;
    }
    const std::uint64_t whole = bytes / units[unit].bytes;
    if (whole >= 100) {
        return std::to_string(whole) + " " + std::string(units[unit].name);
    }
    // Tenths, in whole numbers: no rounding of a double can make 99.99 show as 100.0.
    const std::uint64_t tenths = bytes / (units[unit].bytes / 10);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " +
           std::string(units[unit].name);
}

} // namespace tranchette::cli
