#include "scan/written_sizes.h"

#include "scan/text_position.h"
#include "simd/json_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace tranchette {

namespace {

// Bytes read at a time: a multiple of 64.
constexpr std::size_t piece_size = std::size_t{256} << 10;

// Bits [from, to) of a block, 0 <= from <= to <= 64.
std::uint64_t bits_between(int from, int to) {
    if (from >= 64) {
        return 0;
    }
    const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return below_to & ~((std::uint64_t{1} << from) - 1);
}

// What the pass carries from block to block, and the entry it is adding up.
struct SizingState {
    // Text classes across block ends.
    std::uint64_t in_string = 0;
    bool escape_carry = false;
    // Open containers inside the array (0: between its entries).
    std::size_t depth = 0;
    // Since the last bracket, comma or colon outside strings: whether anything was written,
    // and whether that last one opened a container.
    bool written_since_event = false;
    bool last_opened = false;
    // The entry being added up.
    bool in_entry = false;
    std::size_t entry_begin = 0;
    std::size_t written_end = 0; // just after the last byte written so far
    std::uint64_t kept = 0;
    std::uint64_t colons = 0;
    std::uint64_t breaks = 0;
    std::uint64_t depth_sum = 0;
};

// Cuts the entries into runs as they are added up.
class RunCutter {
public:
    RunCutter(std::string_view text, const EntryLayout& layout, const RunLimits& limits,
              std::vector<SizedRun>& runs, const PassedText& passed)
        : text_(text), layout_(layout), limits_(limits), runs_(runs), passed_(passed),
          separator_(layout.compact ? layout.line_ending_size
                                    : 1 + layout.line_ending_size + 4 * layout.depth) {}

    JobResult add(const SizingState& entry) {
        const std::uint64_t size =
            layout_.compact ? entry.kept
                            : entry_written_size(entry.kept + entry.colons, entry.breaks,
                                                 entry.depth_sum, layout_);
        const std::uint64_t alone =
        (layout_.compact ? layout_.line_ending_size : layout_.envelope_bytes) + size;
        if (alone > limits_.max_bytes) {
            return JobError{"the entry at index " + std::to_string(index_) + " takes " +
                            std::to_string(size) + " bytes as written, " + std::to_string(alone) +
                            " in a file of its own: more than the limit of " +
                            std::to_string(limits_.max_bytes) + " bytes per file (at " +
                            describe_position(text_, entry.entry_begin, passed_) + ")"};
        }
        ++index_;
        if (open_ && current_.entries < limits_.max_entries &&
            current_.bytes + separator_ + size <= limits_.max_bytes) {
            current_.bytes += separator_ + size;
            ++current_.entries;
            current_.span.end = entry.written_end;
            return std::nullopt;
        }
        if (open_) {
            runs_.push_back(current_);
        }
        current_ = SizedRun{Span{entry.entry_begin, entry.written_end}, 1, alone};
        open_ = true;
        return std::nullopt;
    }
    void finish() {
        if (open_) {
            runs_.push_back(current_);
            open_ = false;
        }
    }

private:
    std::string_view text_;
    const EntryLayout& layout_;
    const RunLimits& limits_;
    std::vector<SizedRun>& runs_;
    const PassedText& passed_;
    std::uint64_t separator_;
    std::int64_t index_ = 0;
    SizedRun current_;
    bool open_ = false;
};

// Adds up the `size` bytes at `bytes` (offset `offset` in the text, the last block of a piece
// possibly short), block by block, entry by entry. Masks of each block (json_blocks.h) give the
// bytes written as they stand: everything but white space outside strings and the backslash of
// "\/"; the brackets, commas and colons outside strings are taken one by one, for the line
// breaks and the entries' ends.
template <BlockMasks (*classify)(const char*), std::uint64_t (*inside_quotes)(std::uint64_t)>
[[gnu::always_inline]] inline JobResult size_piece_with(const char* bytes, std::size_t size,
                                                        std::size_t offset, SizingState& s,
                                                        RunCutter& cutter) {
    char padded[64];
    for (std::size_t block_at = 0; block_at < size; block_at += 64) {
        const std::size_t left = size - block_at;
        const char* block = bytes + block_at;
        std::uint64_t valid = ~std::uint64_t{0};
        if (left < 64) {
            std::memcpy(padded, block, left);
            std::memset(padded + left, ' ', 64 - left);
            block = padded;
            valid = (std::uint64_t{1} << left) - 1;
        }
        const std::size_t base = offset + block_at;
        const BlockMasks masks = classify(block);
        std::uint64_t escaped = 0;
        if ((masks.backslash | static_cast<std::uint64_t>(s.escape_carry)) != 0) {
            escaped = escaped_characters(masks.backslash, s.escape_carry);
        }
        const std::uint64_t inside = inside_quotes(masks.quote & ~escaped) ^ s.in_string;
        s.in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
        std::uint64_t kept = valid & ~(masks.white & ~inside);
        if (escaped != 0) {
            const std::uint64_t slashes = escaped & block_bytes_equal(block, '/');
            kept &= ~(slashes >> 1);
            if ((slashes & 1) != 0) {
                --s.kept; // its backslash ended the block before, in the same string
            }
        }
        std::uint64_t events = masks.structural & ~inside & valid;
        int from = 0; // bits below it are added up
        const auto take_kept = [&](int to) {
            const std::uint64_t written = kept & bits_between(from, to);
            if (written != 0) {
                if (!s.in_entry) {
                    s.in_entry = true;
                    s.entry_begin = base + static_cast<std::size_t>(std::countr_zero(written));
                }
                s.kept += static_cast<std::uint64_t>(std::popcount(written));
                s.written_end = base + 64 - static_cast<std::size_t>(std::countl_zero(written));
                s.written_since_event = true;
            }
            from = to;
        };
        while (events != 0) {
            const int i = std::countr_zero(events);
            events &= events - 1;
            take_kept(i);
            const char c = block[i];
            if (c == ',' && s.depth == 0) {
                if (JobResult error = cutter.add(s)) {
                    return error;
                }
                s.in_entry = false;
                s.kept = s.colons = s.breaks = s.depth_sum = 0;
                s.written_since_event = false;
                s.last_opened = false;
                from = i + 1;
                continue;
            }
            const bool opened_empty = s.last_opened && !s.written_since_event;
            take_kept(i + 1); // the bracket, comma or colon itself
            switch (c) {
            case '{':
            case '[':
                ++s.depth;
                s.last_opened = true;
                break;
            case '}':
            case ']':
                // A container with something in it puts its entries and its closing bracket on
                // lines of their own: a break at its entries' level before the first, one at its
                // own before the bracket.
                if (!opened_empty) {
                    s.breaks += 2;
                    s.depth_sum += 2 * s.depth - 1;
                }
                s.depth -= s.depth > 0 ? 1 : 0;
                s.last_opened = false;
                break;
            case ',':
                ++s.breaks;
                s.depth_sum += s.depth;
                s.last_opened = false;
                break;
            default: // ':' is written ": "
                ++s.colons;
                s.last_opened = false;
                break;
            }
            s.written_since_event = false;
        }
        take_kept(64);
    }
    return std::nullopt;
}

JobResult size_piece_baseline(const char* bytes, std::size_t size, std::size_t offset,
                              SizingState& s, RunCutter& cutter) {
    return size_piece_with<classify_block, prefix_xor>(bytes, size, offset, s, cutter);
}

#ifdef TRANCHETTE_AVX2
TRANCHETTE_AVX2_FUNCTION JobResult size_piece_avx2(const char* bytes, std::size_t size,
                                                   std::size_t offset, SizingState& s,
                                                   RunCutter& cutter) {
    return size_piece_with<classify_block_avx2, prefix_xor_clmul>(bytes, size, offset, s, cutter);
}
#endif

JobResult size_piece(const char* bytes, std::size_t size, std::size_t offset, SizingState& s,
                     RunCutter& cutter) {
#ifdef TRANCHETTE_AVX2
    if (has_avx2()) {
        return size_piece_avx2(bytes, size, offset, s, cutter);
    }
#endif
    return size_piece_baseline(bytes, size, offset, s, cutter);
}

} // namespace

std::uint64_t entry_written_size(std::uint64_t kept, std::uint64_t breaks, std::uint64_t depth_sum,
                                 const EntryLayout& layout) {
    return kept + breaks * (layout.line_ending_size + 4 * layout.depth) + 4 * depth_sum;
}

JobResult cut_runs_by_size(std::string_view text, std::size_t array_begin, std::size_t array_end,
                           const EntryLayout& layout, const RunLimits& limits,
                           std::vector<SizedRun>& runs, const TextReader& read,
                           const PassedText& passed) {
    RunCutter cutter(text, layout, limits, runs, passed);
    SizingState state;
    // The entries lie between the brackets.
    const std::size_t begin = array_begin + 1;
    const std::size_t end = array_end - 1;
    PassedWindows windows(text.size(), passed);
    std::unique_ptr<char[]> piece;
    for (std::size_t at = begin; at < end;) {
        const std::size_t size = std::min(piece_size, end - at);
        const char* bytes = text.data() + at;
        if (read) {
            if (!piece) {
                piece = std::make_unique_for_overwrite<char[]>(piece_size);
            }
            if (read(at, piece.get(), size)) {
                bytes = piece.get();
            }
        }
        if (JobResult error = size_piece(bytes, size, at, state, cutter)) {
            return error;
        }
        at += size;
        if (JobResult stop = windows.reached(at)) {
            return stop;
        }
    }
    if (state.in_entry) {
        if (JobResult error = cutter.add(state)) {
            return error;
        }
    }
    cutter.finish();
    return std::nullopt;
}

} // namespace tranchette
