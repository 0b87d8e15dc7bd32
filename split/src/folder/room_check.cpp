#include "folder/room_check.h"

#include "input/passed_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

namespace tranchette {

namespace {

// Bytes of the input that one segment file copies: the context, the run and, in media mode, the
// rest of the element around it (in a general split, of the document).
std::uint64_t copied_bytes(const SegmentData& data) {
    std::uint64_t bytes = data.run.end - data.run.begin;
    if (data.odata_context) {
        bytes += data.odata_context->end - data.odata_context->begin;
    }
    if (const RunHolder* holder = data.holder()) {
        bytes +=
            (holder->value.end - holder->value.begin) - (holder->array.end - holder->array.begin);
    }
    return bytes;
}

// An upper bound of the bytes the file of `plan` takes as written, found from its spans alone.
double size_bound(const SegmentPlan& plan, double growth) {
    if (plan.bytes != 0) {
        return static_cast<double>(plan.bytes); // the scan's exact size
    }
    if (plan.json_lines) {
        // Compacting keeps bytes of the run only, writes a line end in place of each comma
        // between entries, and adds the last line's end.
        return static_cast<double>(plan.data.run.end - plan.data.run.begin) + 1.0;
    }
    // Re-indenting turns each input byte into at most itself plus a line break and the
    // indentation of the deepest level; the envelope adds a little to each file.
    constexpr double envelope_bytes = 160.0;
    return static_cast<double>(copied_bytes(plan.data)) * growth + envelope_bytes;
}

// Calls `each` with every segment file `next` yields, up to its first problem: the job ends
// there, so the files before it are all it writes.
template <typename Each> void for_each_file(const SegmentSteps& next, Each each) {
    while (std::optional<SegmentStep> step = next()) {
        const auto* plan = std::get_if<SegmentPlan>(&*step);
        if (plan == nullptr) {
            return;
        }
        each(*plan);
    }
}

std::atomic<VolumeRoomSource> room_source{nullptr};
std::atomic<CountedFileHook> counted_file_hook{nullptr};

} // namespace

std::string size_text(std::uint64_t bytes) {
    static constexpr struct {
        double size;
        const char* name;
    } units[] = {{1e9, " GB"}, {1e6, " MB"}, {1e3, " KB"}};
    for (const auto& unit : units) {
        if (static_cast<double>(bytes) >= unit.size) {
            std::array<char, 32> text{};
            // to_chars rather than printf: the window sets the user's locale, whose decimal
            // separator may be a comma.
            const auto end =
                std::to_chars(text.data(), text.data() + text.size(),
                              static_cast<double>(bytes) / unit.size, std::chars_format::fixed, 1)
                    .ptr;
            return std::string(text.data(), end) + unit.name;
        }
    }
    return std::to_string(bytes) + " bytes";
}

void set_volume_room_source(VolumeRoomSource source) {
    room_source.store(source);
}

void set_counted_file_hook(CountedFileHook hook) {
    counted_file_hook.store(hook);
}

VolumeRoom room_of(const std::filesystem::path& dir) {
    const VolumeRoomSource source = room_source.load();
    return source != nullptr ? source(dir) : volume_room(dir);
}

JobResult check_name_length(const std::filesystem::path& name, const VolumeRoom& room) {
    const std::size_t length = name.native().size();
    if (length <= room.longest_name) {
        return std::nullopt;
    }
#ifdef _WIN32
    constexpr const char* units = " characters long";
#else
    constexpr const char* units = " bytes long";
#endif
    return JobError{"the segment file name '" + path_text(name) + "' is " + std::to_string(length) +
                    units + "; this folder takes names of at most " +
                    std::to_string(room.longest_name)};
}

std::uint64_t given_back_before(std::uint64_t first_begin, std::uint64_t previous_end,
                                std::uint64_t block_size) {
    const std::uint64_t edges = 2 * std::max<std::uint64_t>(block_size, std::uint64_t{64} << 10);
    const std::uint64_t lag = passed_text_window + edges;
    return previous_end > first_begin + lag ? previous_end - first_begin - lag : 0;
}

namespace {

// The most blocks the files take at any one of them, each file's size in blocks told by
// `blocks_of`: their sum, less what the spool has given back by then when it does.
template <typename BlocksOf>
double peak_blocks(const SegmentSteps& next, bool input_given_back, std::uint64_t block_size,
                   std::size_t threads, BlocksOf blocks_of) {
    const auto margin = static_cast<double>(room_margin_files(threads));
    double taken = 0;
    double peak = 0;
    double largest = 0;
    std::optional<std::uint64_t> first_begin;
    std::uint64_t previous_end = 0;
    for_each_file(next, [&](const SegmentPlan& plan) {
        const double blocks = blocks_of(plan);
        taken += blocks;
        largest = std::max(largest, blocks);
        double given_back = 0;
        if (input_given_back) {
            if (!first_begin) {
                first_begin = plan.data.run.begin;
            } else {
                given_back = std::floor(
                    static_cast<double>(given_back_before(*first_begin, previous_end, block_size)) /
                    static_cast<double>(block_size));
            }
            previous_end = plan.data.run.end;
        }
        // The formatting threads may be files ahead of the one given back behind, as many as
        // may be in flight; one more of the largest file covers that with room to spare.
        peak = std::max(peak, taken - std::max(0.0, given_back - margin * largest));
    });
    return peak;
}

} // namespace

bool sizes_may_matter(const std::filesystem::path& output_dir, std::uint64_t input_bytes) {
    const VolumeRoom room = room_of(output_dir);
    if (!room.free_blocks) {
        return false; // nothing to check them against
    }
    const double free_bytes = static_cast<double>(*room.free_blocks) *
                              static_cast<double>(std::max<std::uint64_t>(room.block_size, 1));
    return free_bytes < static_cast<double>(input_bytes) * bound_growth(assumed_depth);
}

JobResult check_room(const std::filesystem::path& output_dir,
                     const std::function<SegmentSteps()>& steps, std::size_t max_depth,
                     bool input_given_back, std::size_t threads, bool* sizes_wanted) {
    const VolumeRoom room = room_of(output_dir);
    const std::uint64_t block_size = std::max<std::uint64_t>(room.block_size, 1);
    // Each file is written under a temporary name and renamed over its final name, in batches
    // (PendingFiles): an older file of that name keeps its blocks and its file slot until its
    // batch is renamed. The check never counts what older files will give back, so the files
    // the job makes, each in whole blocks and one slot, are the most it holds at any moment:
    // a temporary is the file itself, renamed, never a copy beside it.
    const double growth = bound_growth(max_depth);
    std::uint64_t files = 0;
    bool all_sized = true;
    std::filesystem::path longest_name;
    const CountedFileHook counted = counted_file_hook.load();
    const double bound_blocks =
        peak_blocks(steps(), input_given_back, block_size, threads, [&](const SegmentPlan& plan) {
            ++files;
            all_sized = all_sized && plan.bytes != 0;
            // The names grow with their numbers: the last of the longest, as a dry run names it.
            std::filesystem::path name = plan.path.filename();
            if (name.native().size() >= longest_name.native().size()) {
                longest_name = std::move(name);
            }
            const double bytes = size_bound(plan, growth);
            if (counted != nullptr) {
                counted(plan.path.filename(), static_cast<std::uint64_t>(bytes), plan.bytes != 0);
            }
            return std::ceil(bytes / static_cast<double>(block_size));
        });
    if (JobResult error = check_name_length(longest_name, room)) {
        return error;
    }
    if (room.free_files && files > *room.free_files) {
        return JobError{"the segment files need " + std::to_string(files) + " files but only " +
                        std::to_string(*room.free_files) + " more fit in '" +
                        path_text(output_dir) + "'"};
    }
    if (!room.free_blocks || bound_blocks <= static_cast<double>(*room.free_blocks)) {
        return std::nullopt;
    }
    if (!all_sized && sizes_wanted != nullptr) {
        *sizes_wanted = true; // the bound is not the files' size: the scan tallies them
        return std::nullopt;
    }
    // The sizes the scan tallied, or a bound that is more than the room has.
    const auto needed = static_cast<std::uint64_t>(bound_blocks);
    return JobError{"the segment files need " + size_text(needed * block_size) + " but only " +
                    size_text(*room.free_blocks * block_size) + " are free in '" +
                    path_text(output_dir) + "'"};
}

} // namespace tranchette
