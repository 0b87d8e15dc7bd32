#include "folder/temporary_name.h"

#include "folder/folder_entries.h"
#include "folder/output_folder.h"
#include "folder/segment_name.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tranchette {

namespace {

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

constexpr std::size_t longest_name = 255;
constexpr std::size_t hex_digits = 16;
// "." before the name, then "." + 16 hex digits + ".tmp" after it.
constexpr std::size_t additions = 1 + 1 + hex_digits + 4;

NativeString hex(std::uint64_t bits) {
    static const char digits[] = "0123456789abcdef";
    NativeString text(hex_digits, NativeChar('0'));
    for (std::size_t i = hex_digits; i-- > 0; bits >>= 4) {
        text[i] = static_cast<NativeChar>(digits[bits & 0xF]);
    }
    return text;
}

bool is_hex(const NativeString& text) {
    if (text.size() != hex_digits) {
        return false;
    }
    for (const NativeChar c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// FNV-1a over the name's code units: stable across runs and platforms of the same kind.
std::uint64_t name_hash(const NativeString& name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const NativeChar c : name) {
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ull;
    }
    return hash;
}

// The stem long final names are replaced by: it names the base, not the file.
NativeString long_name_stem(const NativeString& base_name) {
    return native_ascii("tranchette-") + hex(name_hash(base_name));
}

// "{base}_segment_{n}.json", "{base}_segment_{i}_{j}.json" or "{base}_segment_{n}.jsonl" gives
// {base}: a job writes its files in either format, and its leftovers are this input's either way.
bool base_of_segment_name(const NativeString& name, NativeString& base) {
    const std::optional<SegmentName> parts = parse_segment_name(std::filesystem::path(name));
    if (!parts) {
        return false;
    }
    base = parts->base.native();
    return true;
}

} // namespace

std::filesystem::path temporary_name_for(const std::filesystem::path& final_path) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    const NativeString final_name = final_path.filename().native();
    NativeString stem = final_name;
    if (final_name.size() + additions > longest_name) {
        NativeString base;
        stem = long_name_stem(base_of_segment_name(final_name, base) ? base : final_name);
    }
    return final_path.parent_path() /
           (native_ascii(".") + stem + native_ascii(".") + hex(generator()) + native_ascii(".tmp"));
}

bool is_temporary_name_of(const std::filesystem::path& name,
                          const std::filesystem::path& base_name) {
    const NativeString text = name.native();
    const std::size_t tail = 1 + hex_digits + 4; // ".{hex}.tmp"
    if (text.size() < 1 + tail || text[0] != NativeChar('.') ||
        text.compare(text.size() - 4, 4, native_ascii(".tmp")) != 0 ||
        text[text.size() - tail] != NativeChar('.') ||
        !is_hex(text.substr(text.size() - tail + 1, hex_digits))) {
        return false;
    }
    const NativeString stem = text.substr(1, text.size() - tail - 1);
    NativeString base;
    return stem == long_name_stem(base_name.native()) ||
           (base_of_segment_name(stem, base) && base == base_name.native());
}

std::filesystem::path lock_name_for(const std::filesystem::path& base_name) {
    const NativeString tail = native_ascii(".tranchette-lock");
    NativeString stem = base_name.native();
    if (1 + stem.size() + tail.size() > longest_name) {
        stem = long_name_stem(stem);
    }
    return std::filesystem::path(native_ascii(".") + stem + tail);
}

JobResult remove_leftover_temporaries(const OutputFolder& folder,
                                      const std::filesystem::path& base_name) {
    // Listed through the folder held, by the system's own calls (folder_entries.h), so that a
    // "\\?\" or long output folder on Windows is cleaned too.
    std::vector<std::filesystem::path> leftovers;
    for_each_regular_file(folder, [&](const std::filesystem::path& name) {
        if (is_temporary_name_of(name, base_name)) {
            leftovers.push_back(name);
        }
        return true;
    });
    if (leftovers.empty()) {
        return std::nullopt;
    }
    tell_folder_step(FolderStep::before_removals, folder.path());
    if (JobResult error = folder.check_in_place()) {
        return error;
    }
    for (const std::filesystem::path& name : leftovers) {
        remove_regular_file(folder, name); // a failure leaves the file for the next job
    }
    return std::nullopt;
}

} // namespace tranchette
