#include "write/room_check.h"

#include "write/output_file.h"
#include "write/segment_writer.h"

#include <array>
#include <charconv>

namespace tranchette {

namespace {

// Bytes of the input that one segment file copies: the context, the run and, in media mode, the
// rest of the element around it.
std::uint64_t copied_bytes(const SegmentData& data) {
    std::uint64_t bytes = data.run.end - data.run.begin;
    if (data.odata_context) {
        bytes += data.odata_context->end - data.odata_context->begin;
    }
    if (data.element) {
        bytes += (data.element->element.end - data.element->element.begin) -
                 (data.element->media.end - data.element->media.begin);
    }
    return bytes;
}

// Calls `each` with every segment file `next` yields, up to its first failure: the job ends
// there, so the files before it are all it writes.
template <typename Each> void for_each_file(const SegmentSteps& next, Each each) {
    while (std::optional<SegmentStep> step = next()) {
        const auto* plan = std::get_if<SegmentPlan>(&*step);
        if (plan == nullptr) {
            return;
        }
        each(plan->data);
    }
}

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

JobResult check_room(const std::filesystem::path& output_dir,
                     const std::function<SegmentSteps()>& steps, std::size_t max_depth,
                     WriteBuffer& buffer) {
    const std::optional<std::uint64_t> free = free_space(output_dir);
    if (!free) {
        return std::nullopt;
    }
    // Re-indenting turns each input byte into at most itself plus a line break and the
    // indentation of the deepest level; the envelope adds a little to each file.
    const double growth = 1.0 + 2.0 + 4.0 * static_cast<double>(max_depth + 2);
    constexpr double envelope_bytes = 160.0;
    double bound = 0;
    for_each_file(steps(), [&](const SegmentData& data) {
        bound += static_cast<double>(copied_bytes(data)) * growth + envelope_bytes;
    });
    if (bound <= static_cast<double>(*free)) {
        return std::nullopt;
    }
    std::uint64_t needed = 0;
    for_each_file(steps(),
                  [&](const SegmentData& data) { needed += segment_file_size(data, buffer); });
    if (needed <= *free) {
        return std::nullopt;
    }
    return JobError{"the segment files need " + size_text(needed) + " but only " +
                    size_text(*free) + " are free in '" + path_text(output_dir) + "'"};
}

} // namespace tranchette
