#include "folder/older_segments.h"

#include "folder/folder_entries.h"
#include "folder/output_folder.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace tranchette {

namespace {

// The text in which a name's "_segment_" and extension are looked for: ASCII letters in lower
// case, so that on Windows "Export_SEGMENT_7.Json" is read too. Which names count is decided by
// comparing the whole name with the one the set gives (same_file_name), never by this text, so
// elsewhere a name in other letters is still refused there.
std::filesystem::path ascii_lower_case(const std::filesystem::path& name) {
    std::filesystem::path::string_type text = name.native();
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<std::filesystem::path::value_type>(c - 'A' + 'a');
        }
    }
    return std::filesystem::path(std::move(text));
}

// The name the engine writes for these numbers and this extension, with `base`.
std::filesystem::path written_name(const std::filesystem::path& base, const SegmentName& numbers) {
    return numbers.second
               ? media_segment_name(base, numbers.first, *numbers.second, numbers.compression)
               : record_segment_name(base, numbers.first, numbers.json_lines, numbers.compression);
}

SegmentSet set_of(const OlderSegmentFiles& older) {
    return SegmentSet{older.base_name, older.media, older.json_lines, older.compression};
}

} // namespace

std::optional<SegmentName> numbers_in_set(const std::filesystem::path& name,
                                          const SegmentSet& set) {
    std::optional<SegmentName> numbers = parse_segment_name(ascii_lower_case(name));
    if (!numbers || numbers->json_lines != set.json_lines ||
        numbers->second.has_value() != set.media || (!set.media && numbers->first < 1)) {
        return std::nullopt;
    }
    // The whole name as the set writes it: its base, and the digits as they are written ("07"
    // is not 7).
    if (!same_file_name(name, written_name(set.base, *numbers))) {
        return std::nullopt;
    }
    return numbers;
}

bool job_did_not_write(const SegmentName& numbers, const SegmentSet& set, std::int64_t job_wrote) {
    if (numbers.compression != set.compression) {
        return true; // the job wrote none of that compression
    }
    // The file's place in its row, from 0: n - 1, or j.
    const std::int64_t place = set.media ? *numbers.second : numbers.first - 1;
    return place >= job_wrote;
}

std::optional<OlderSegmentFiles> find_older_segment_files(const OutputFolder& folder,
                                                          const SegmentSet& set,
                                                          const FilesWritten& written,
                                                          const std::atomic<bool>* stop_requested) {
    OlderSegmentFiles older{folder.path(),     set.base,       set.media, set.json_lines, {},
                            folder.identity(), set.compression};
    bool stopped = false;
    const bool listed = for_each_regular_file(folder, [&](const std::filesystem::path& name) {
        if (stop_requested != nullptr && stop_requested->load(std::memory_order_relaxed)) {
            stopped = true;
            return false;
        }
        if (const std::optional<SegmentName> numbers = numbers_in_set(name, set)) {
            const std::int64_t job_wrote = written(numbers->first);
            if (job_did_not_write(*numbers, set, job_wrote)) {
                older.files.push_back({name, numbers->first, numbers->second, job_wrote});
            }
        }
        return true;
    });
    if (!listed || stopped) {
        return std::nullopt;
    }
    std::sort(older.files.begin(), older.files.end(),
              [](const OlderSegmentFile& a, const OlderSegmentFile& b) {
                  // The same numbers in two compressions: by name, so the order is the same
                  // whatever order the folder lists them in.
                  return std::tuple(a.first, a.second.value_or(0), a.name) <
                         std::tuple(b.first, b.second.value_or(0), b.name);
              });
    return older;
}

std::optional<OlderSegmentFiles> find_older_segment_files(const std::filesystem::path& output_dir,
                                                          const SegmentSet& set,
                                                          const FilesWritten& written,
                                                          const std::atomic<bool>* stop_requested) {
    OutputFolder folder;
    if (!folder.open(output_dir)) {
        return std::nullopt;
    }
    return find_older_segment_files(folder, set, written, stop_requested);
}

OlderFilesRemoval remove_older_segment_files(const OlderSegmentFiles& older) {
    const SegmentSet set = set_of(older);
    OlderFilesRemoval removal;
    // Opened once, and every removal made in it: a folder swapped for another since the job
    // listed it, or while its files go, loses nothing.
    OutputFolder folder;
    const bool opened = folder.open(older.output_dir);
    if (!opened || folder.identity() != older.folder) {
        const std::string reason = opened ? folder_replaced_reason : folder.open_error();
        for (const OlderSegmentFile& file : older.files) {
            removal.failures.push_back({file.name, reason});
        }
        return removal;
    }
    tell_folder_step(FolderStep::before_removals, older.output_dir);
    for (const OlderSegmentFile& file : older.files) {
        // The name alone, in the folder: nothing that reaches elsewhere, and still a name of the
        // set with numbers the job did not write.
        const std::optional<SegmentName> numbers =
            file.name == file.name.filename() ? numbers_in_set(file.name, set) : std::nullopt;
        if (!numbers || numbers->first != file.first || numbers->second != file.second ||
            !job_did_not_write(*numbers, set, file.job_wrote)) {
            removal.failures.push_back({file.name, "not an older segment file of this job"});
            continue;
        }
        if (std::optional<std::string> reason = remove_regular_file(folder, file.name)) {
            removal.failures.push_back({file.name, std::move(*reason)});
            continue;
        }
        ++removal.removed;
    }
    return removal;
}

} // namespace tranchette
