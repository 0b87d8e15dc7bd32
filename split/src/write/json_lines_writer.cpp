#include "write/json_lines_writer.h"

#include "input/input_file_pieces.h"
#include "simd/json_blocks.h"
#include "write/reindent.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace tranchette {

namespace {

// What compacting carries from one piece of a run to the next.
struct CompactState {
    std::uint64_t in_string = 0;
    bool escape_carry = false;
    std::size_t depth = 0;         // open containers inside the run (0: between entries)
    bool entries_on_lines = false; // JSON Lines input: its line feeds are kept as line ends
};

// Writes the valid run text [p, p + size) compact: the bytes outside strings that are white
// space are left out, and so is the backslash of "\/"; a comma between entries (outside every
// container of the run) becomes a line end, and so does a line feed between entries of JSON
// Lines input. 64 bytes at a time: masks of the block
// (json_blocks.h) give the bytes to keep, which are copied a stretch at a time. A piece but the
// last of a run is a multiple of 64 bytes long, and `next_byte` is the byte after it (none for
// the last), so that a backslash ending a block is known to be that of a "\/".
template <BlockMasks (*classify)(const char*), std::uint64_t (*inside_quotes)(std::uint64_t)>
[[gnu::always_inline]] inline void write_compact_with(const char* p, std::size_t size,
                                                      int next_byte, CompactState& state,
                                                      WriteBuffer& out) {
    char padded[64];
    for (std::size_t at = 0; at < size; at += 64) {
        const std::size_t left = size - at;
        const char* block = p + at;
        std::uint64_t valid = ~std::uint64_t{0};
        if (left < 64) {
            std::memcpy(padded, block, left);
            std::memset(padded + left, ' ', 64 - left);
            block = padded;
            valid = (std::uint64_t{1} << left) - 1;
        }
        const BlockMasks masks = classify(block);
        std::uint64_t escaped = 0;
        if ((masks.backslash | static_cast<std::uint64_t>(state.escape_carry)) != 0) {
            escaped = escaped_characters(masks.backslash, state.escape_carry);
        }
        const std::uint64_t inside = inside_quotes(masks.quote & ~escaped) ^ state.in_string;
        state.in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
        std::uint64_t kept = valid & ~(masks.white & ~inside);
        if (state.entries_on_lines) {
            kept |= block_bytes_equal(block, '\n') & ~inside & valid;
        }
        if (escaped != 0) {
            // The slash of a "\/" whose backslash ended the block before was seen from there.
            const std::uint64_t slashes = escaped & block_bytes_equal(block, '/');
            kept &= ~(slashes >> 1);
        }
        const int after_block = at + 64 < size ? static_cast<unsigned char>(p[at + 64]) : next_byte;
        if (state.escape_carry && after_block == '/') {
            kept &= ~(std::uint64_t{1} << 63);
        }
        // Brackets change the depth; a comma at depth 0 ends an entry's line.
        std::uint64_t events = masks.structural & ~inside & valid & ~masks.colon;
        std::uint64_t line_ends = 0;
        while (events != 0) {
            const int i = std::countr_zero(events);
            events &= events - 1;
            const char c = block[i];
            if (c == '{' || c == '[') {
                ++state.depth;
            } else if (c == '}' || c == ']') {
                state.depth -= state.depth > 0 ? 1 : 0;
            } else if (state.depth == 0) {
                line_ends |= std::uint64_t{1} << i;
            }
        }
        // Copy each stretch of kept bytes, a line end in place of each comma between entries.
        while (kept != 0) {
            const int first = std::countr_zero(kept);
            const std::uint64_t from_first = kept >> first;
            const int length = first + std::countr_one(from_first) >= 64
                                   ? 64 - first
                                   : std::countr_one(from_first);
            const std::uint64_t stretch =
                (length >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << length) - 1)) << first;
            std::uint64_t ends = line_ends & stretch;
            int from = first;
            while (ends != 0) {
                const int e = std::countr_zero(ends);
                ends &= ends - 1;
                out.append(block + from, static_cast<std::size_t>(e - from));
                out.put(json_lines_line_ending);
                from = e + 1;
            }
            out.append(block + from, static_cast<std::size_t>(first + length - from));
            kept &= ~stretch;
        }
    }
}

void write_compact_baseline(const char* p, std::size_t size, int next_byte, CompactState& state,
                            WriteBuffer& out) {
    write_compact_with<classify_block, prefix_xor>(p, size, next_byte, state, out);
}

#ifdef TRANCHETTE_AVX2
TRANCHETTE_AVX2_FUNCTION void write_compact_avx2(const char* p, std::size_t size, int next_byte,
                                                 CompactState& state, WriteBuffer& out) {
    write_compact_with<classify_block_avx2, prefix_xor_clmul>(p, size, next_byte, state, out);
}
#endif

void write_compact(const char* p, std::size_t size, int next_byte, CompactState& state,
                   WriteBuffer& out) {
#ifdef TRANCHETTE_AVX2
    if (has_avx2()) {
        write_compact_avx2(p, size, next_byte, state, out);
        return;
    }
#endif
    write_compact_baseline(p, size, next_byte, state, out);
}

// The run's lines; a long run piece by piece, copied or read in place and released behind as
// the pretty writer's are (InputPieces; when pages go back: see InputFile).
void write_json_lines_text(const SegmentData& segment, WriteBuffer& out) {
    CompactState state;
    state.entries_on_lines = segment.entries_on_lines;
    const std::size_t begin = segment.run.begin;
    const std::size_t end = segment.run.end;
    const char* text = segment.text.data();
    if (segment.source == nullptr || end - begin < WriteBuffer::input_piece_size) {
        write_compact(text + begin, end - begin, no_next_byte, state, out);
    } else {
        InputPieces pieces(*segment.source, begin, end,
                           segment.source->copies_long_spans() ? out.input_piece() : nullptr,
                           WriteBuffer::input_piece_size);
        while (std::optional<InputPiece> piece = pieces.next()) {
            write_compact(piece->bytes, piece->size, piece->next_byte, state, out);
        }
    }
    out.put(json_lines_line_ending);
}

} // namespace

std::uint64_t json_lines_file_size(const SegmentData& segment, WriteBuffer& buffer) {
    return written_size(buffer, [&](WriteBuffer& out) { write_json_lines_text(segment, out); });
}

JobResult write_json_lines_temporary(const std::filesystem::path& path, const SegmentData& segment,
                                     WriteBuffer& buffer, OutputFile& file) {
    return write_temporary_text(path, buffer, file,
                                [&](WriteBuffer& out) { write_json_lines_text(segment, out); });
}

} // namespace tranchette
