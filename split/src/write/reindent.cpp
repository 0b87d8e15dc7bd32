#include "write/segment_writer.h"

#include "input/passed_text.h"
#include "simd/json_blocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tranchette {

namespace {

// What re-indenting carries from one piece of a span to the next.
struct ReindentState {
    std::size_t depth = 0;       // open containers
    bool owe_line = false;       // a line break and indentation come before the next output
    bool just_opened = false;    // nothing written since the last '{' or '['
    std::uint64_t in_string = 0; // all ones when the next block starts inside a string
    bool escape_carry = false;   // the next block's first byte is escaped
    bool white_carry = false;    // the last block ended in white space outside strings
};

// The byte after a piece, for a backslash that ends it: none when the piece ends the span.
constexpr int no_next_byte = -1;

// Copies the valid JSON text [p, end) to `out` re-indented: four spaces per level, starting at
// `state.depth`, one entry or member per line, ": " after names, "{}" and "[]" for empty
// containers. The text may stop inside a container (media mode writes an element around a run
// of its own making). Strings are copied as they stand except that "\/" becomes "/"; numbers
// and literals are copied byte for byte.
//
// [p, end) may be one piece of a longer span, given piece by piece in order with the same
// `state`; each piece but the last of a span must be a multiple of 64 bytes long, and
// `next_byte` is the byte after it.
//
// The text goes 64 bytes at a time: masks of the block (json_blocks.h) give the bytes outside
// strings that change the layout (white space, brackets, commas, colons) and the backslashes
// to drop; everything between them is copied in one piece. Every read stays within [p, end),
// even though the text was validated: another process may have changed a mapped input since,
// and the output is then thrown away, but the writer must not run off the text.
//
// `classify` and `inside_quotes` are classify_block and prefix_xor, or their faster equals; the
// body is built once for each pair.
template <BlockMasks (*classify)(const char*), std::uint64_t (*inside_quotes)(std::uint64_t)>
[[gnu::always_inline]] inline void write_reindented_with(const char* p, const char* end,
                                                         int next_byte, ReindentState& state,
                                                         WriteBuffer& out) {
    const char* copy_from = p; // the text before it is written (or left out)
    // The state and the buffer's cursor are kept in locals, which the compiler keeps in
    // registers: the bytes copied into the buffer could, as far as it knows, change anything
    // reached through a reference, which would then be read again after every copy.
    std::size_t depth = state.depth;
    bool owe_line = state.owe_line;
    bool just_opened = state.just_opened;
    std::uint64_t in_string = state.in_string;
    bool escape_carry = state.escape_carry;
    bool white_carry = state.white_carry;
    char* to = out.position();
    // Once make_room() has run, `to` is short of out.full(), and every event writes at most a
    // short piece of text, two line breaks with the deepest indentation copied in one piece,
    // and a bracket or ": " before the next make_room(): within the buffer's overflow room.
    constexpr std::size_t event_size = WriteBuffer::short_piece + 2 * sizeof line_starts.text + 2;
    static_assert(event_size <= WriteBuffer::overflow_room);
    const char* const full = out.full();
    const auto make_room = [&] {
        if (to >= full) {
            to = out.set_position(to);
        }
    };
    const auto new_line = [&] {
        const std::size_t size = line_ending.size() + depth * 4;
        if (size <= WriteBuffer::short_piece) {
            std::memcpy(to, line_starts.text, WriteBuffer::short_piece);
            to += size;
        } else if (depth <= LineStarts::levels) {
            std::memcpy(to, line_starts.text, size);
            to += size;
        } else {
            out.set_position(to);
            out.new_line(depth);
            to = out.position();
        }
    };

    const auto write_to = [&](const char* at) {
        if (at > copy_from) {
            if (owe_line) {
                new_line();
                owe_line = false;
            }
            just_opened = false;
            const auto size = static_cast<std::size_t>(at - copy_from);
            if (size <= WriteBuffer::short_piece &&
                end - copy_from >= static_cast<std::ptrdiff_t>(WriteBuffer::short_piece)) {
                std::memcpy(to, copy_from, WriteBuffer::short_piece);
                to += size;
            } else {
                out.set_position(to);
                out.append(copy_from, size);
                to = out.position();
            }
        }
    };

    char padded[64];
    for (const char* block = p; block < end; block += 64) {
        const auto size = static_cast<std::size_t>(end - block);
        const char* bytes = block;
        if (size < 64) {
            std::memcpy(padded, block, size);
            std::memset(padded + size, 0, 64 - size); // no byte of interest
            bytes = padded;
        }
        const BlockMasks masks = classify(bytes);
        std::uint64_t escaped = 0;
        if ((masks.backslash | static_cast<std::uint64_t>(escape_carry)) != 0) {
            escaped = escaped_characters(masks.backslash, escape_carry);
        }
        const std::uint64_t inside = inside_quotes(masks.quote & ~escaped) ^ in_string;
        in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
        const std::uint64_t white = masks.white & ~inside;
        const std::uint64_t white_starts =
            white & ~((white << 1) | static_cast<std::uint64_t>(white_carry));
        if (white_carry) {
            copy_from = std::max(copy_from, block + std::countr_one(white));
        }
        white_carry = (white >> 63) != 0;
        std::uint64_t dropped = 0; // the backslashes of "\/"
        if (escaped != 0) {
            const std::uint64_t slashes = escaped & block_bytes_equal(bytes, '/');
            if ((slashes & 1) != 0 && block > p) {
                make_room();
                write_to(block - 1); // the backslash ended the previous block
                copy_from = std::max(copy_from, block);
            }
            dropped = slashes >> 1;
        }

        // A colon followed by one space and then the value is already as it must be written:
        // it and its space are copied with the text around them instead of being two events.
        // (The last two bytes of a block cannot tell what follows them.)
        constexpr std::uint64_t all_but_last_two = ~std::uint64_t{0} >> 2;
        const std::uint64_t plain_colons =
            masks.colon & ~inside & (masks.space >> 1) & ~(masks.white >> 2) & all_but_last_two;
        const std::uint64_t structural = masks.structural & ~inside & ~plain_colons;
        // White space right after a bracket, comma or colon is skipped by that event.
        const std::uint64_t skips_white = (white_starts >> 1) & structural;
        std::uint64_t events =
            structural | (white_starts & ~(structural << 1) & ~(plain_colons << 1)) | dropped;
        while (events != 0) {
            const int i = std::countr_zero(events);
            events &= events - 1;
            const std::uint64_t bit = std::uint64_t{1} << i;
            const char* at = block + i;
            make_room();
            write_to(at);
            if ((white_starts & bit) != 0) {
                copy_from = at + std::countr_one(white >> i); // to the end of the run
                continue;
            }
            copy_from = at + 1;
            if ((dropped & bit) != 0) {
                continue;
            }
            const char c = bytes[i];
            switch (c) {
            case '{':
            case '[':
                if (owe_line) {
                    new_line();
                }
                *to++ = c;
                ++depth;
                owe_line = true;
                just_opened = true;
                break;
            case '}':
            case ']':
                // Never below zero, even if the text were not the validated one.
                depth -= depth > 0 ? 1 : 0;
                if (!just_opened) {
                    new_line();
                }
                *to++ = c;
                owe_line = false;
                just_opened = false;
                break;
            case ',':
                *to++ = ',';
                owe_line = true;
                just_opened = false;
                break;
            default: // ':'
                std::memcpy(to, ": ", 2);
                to += 2;
                just_opened = false;
                break;
            }
            if ((skips_white & bit) != 0) { // i < 63: the run starts within the block
                copy_from = at + 1 + std::countr_one(white >> (i + 1));
            }
        }
    }
    make_room();
    if (escape_carry && next_byte == '/') {
        write_to(end - 1); // the backslash of a "\/" whose slash begins the next piece
    } else {
        write_to(end);
    }
    out.set_position(to);
    state = {depth, owe_line, just_opened, in_string, escape_carry, white_carry};
}

void write_reindented_baseline(const char* p, const char* end, int next_byte, ReindentState& state,
                               WriteBuffer& out) {
    write_reindented_with<classify_block, prefix_xor>(p, end, next_byte, state, out);
}

#ifdef TRANCHETTE_AVX2
TRANCHETTE_AVX2_FUNCTION void write_reindented_avx2(const char* p, const char* end, int next_byte,
                                                    ReindentState& state, WriteBuffer& out) {
    write_reindented_with<classify_block_avx2, prefix_xor_clmul>(p, end, next_byte, state, out);
}
#endif

#ifdef TRANCHETTE_AVX2
TRANCHETTE_AVX512_FUNCTION void write_reindented_avx512(const char* p, const char* end,
                                                        int next_byte, ReindentState& state,
                                                        WriteBuffer& out) {
    write_reindented_with<classify_block_avx512, prefix_xor_clmul>(p, end, next_byte, state, out);
}
#endif

void write_reindented(const char* p, const char* end, int next_byte, ReindentState& state,
                      WriteBuffer& out) {
#ifdef TRANCHETTE_AVX2
    if (has_avx512()) {
        write_reindented_avx512(p, end, next_byte, state, out);
        return;
    }
    if (has_avx2()) {
        write_reindented_avx2(p, end, next_byte, state, out);
        return;
    }
#endif
    write_reindented_baseline(p, end, next_byte, state, out);
}

// Writes bytes [begin, end) of the segment's text re-indented from `depth` on; returns the
// depth at the end. A long span of a file is read into the buffer's input piece by piece:
// that costs less than the first reading of as many mapped pages. Shorter spans, and a piece
// that cannot be read, come from the mapping; the caller releases the pages a short span
// touched once its files are in place (write_segments). Where the pieces themselves come from
// the mapping (Windows reads them from it), their pages go a window at a time, so that a run
// of gigabytes in one file never stays in memory whole.
//
// `owes_line`, when given, is told whether the span ended just after a '[', '{' or ',' whose
// line break is still to come.
std::size_t write_span(const SegmentData& segment, std::size_t begin, std::size_t end,
                       std::size_t depth, WriteBuffer& out, bool* owes_line = nullptr) {
    const char* text = segment.text.data();
    ReindentState state;
    state.depth = depth;
    if (segment.source == nullptr || end - begin < WriteBuffer::input_piece_size) {
        write_reindented(text + begin, text + end, no_next_byte, state, out);
        if (owes_line != nullptr) {
            *owes_line = state.owe_line;
        }
        return state.depth;
    }
    char* const piece = out.input_piece();
    std::size_t released = begin;
    for (std::size_t at = begin; at < end;) {
        const std::size_t size = std::min(WriteBuffer::input_piece_size, end - at);
        const bool more = at + size < end;
        const bool read = segment.source->read_at(at, piece, size + (more ? 1 : 0));
        const char* bytes = read ? piece : text + at;
        write_reindented(bytes, bytes + size,
                         more ? static_cast<unsigned char>(bytes[size]) : no_next_byte, state, out);
        at += size;
        if (at - released >= passed_text_window || at == end) {
            segment.source->release(released, at);
            released = at;
        }
    }
    if (owes_line != nullptr) {
        *owes_line = state.owe_line;
    }
    return state.depth;
}

// A general split's file: the document with the array replaced by the run.
void write_bare_segment_text(const SegmentData& segment, WriteBuffer& out) {
    const MediaElement& around = *segment.element;
    bool owes_line = false;
    const std::size_t depth =
        write_span(segment, around.element.begin, around.media.begin, 0, out, &owes_line);
    if (owes_line) {
        out.new_line(depth); // the array is an entry of an array
    }
    out.put('[');
    out.new_line(depth + 1);
    write_span(segment, segment.run.begin, segment.run.end, depth + 1, out);
    out.new_line(depth);
    out.put(']');
    write_span(segment, around.media.end, around.element.end, depth, out);
    out.append(line_ending);
}

void write_segment_text(const SegmentData& segment, WriteBuffer& out) {
    if (segment.bare) {
        write_bare_segment_text(segment, out);
        return;
    }
    out.put('{');
    out.new_line(1);
    out.append("\"@odata.context\": ");
    if (segment.odata_context) {
        write_span(segment, segment.odata_context->begin, segment.odata_context->end, 1, out);
    } else {
        out.append("null");
    }
    out.put(',');
    out.new_line(1);
    out.append("\"value\": [");
    out.new_line(2);
    if (segment.element) {
        // The element's members before "Media", the run as "Media", then the members after it.
        const MediaElement& element = *segment.element;
        const std::size_t depth =
            write_span(segment, element.element.begin, element.media.begin, 2, out);
        out.put('[');
        out.new_line(depth + 1);
        write_span(segment, segment.run.begin, segment.run.end, depth + 1, out);
        out.new_line(depth);
        out.put(']');
        write_span(segment, element.media.end, element.element.end, depth, out);
    } else {
        write_span(segment, segment.run.begin, segment.run.end, 2, out);
    }
    out.new_line(1);
    out.put(']');
    out.new_line(0);
    out.put('}');
    out.append(line_ending);
}

} // namespace

std::uint64_t segment_file_size(const SegmentData& segment, WriteBuffer& buffer) {
    buffer.detach();
    buffer.flush();
    const std::uint64_t before = buffer.flushed_bytes();
    write_segment_text(segment, buffer);
    buffer.flush();
    return buffer.flushed_bytes() - before;
}

JobResult write_segment_temporary(const std::filesystem::path& path, const SegmentData& segment,
                                  WriteBuffer& buffer, OutputFile& file) {
    if (JobResult error = file.create(path)) {
        return error;
    }
    buffer.attach(file);
    write_segment_text(segment, buffer);
    buffer.flush();
    buffer.detach();
    if (JobResult error = file.write_error()) {
        file.discard();
        return error;
    }
    return std::nullopt;
}

} // namespace tranchette
