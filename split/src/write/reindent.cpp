#include "write/reindent.h"

#include "simd/json_blocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tranchette {

namespace {

// The body of write_reindented (see reindent.h). `classify` and `inside_quotes` are
// classify_block and prefix_xor, or their faster equals; the body is built once for each pair
// and kind of text (`entries_on_lines`: runs of JSON Lines input).
template <BlockMasks (*classify)(const char*), std::uint64_t (*inside_quotes)(std::uint64_t),
          bool entries_on_lines>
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
        std::uint64_t line_feeds = 0;
        if constexpr (entries_on_lines) {
            line_feeds = block_bytes_equal(bytes, '\n') & ~inside;
            events |= line_feeds;
        }
        while (events != 0) {
            const int i = std::countr_zero(events);
            events &= events - 1;
            const std::uint64_t bit = std::uint64_t{1} << i;
            const char* at = block + i;
            make_room();
            write_to(at);
            if (entries_on_lines && (line_feeds & bit) != 0) { // between entries: as a comma
                *to++ = ',';
                owe_line = true;
                just_opened = false;
                copy_from = (white_starts & bit) != 0 ? at + std::countr_one(white >> i)
                                                      : std::max(copy_from, at + 1);
                continue;
            }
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
    state = {depth, owe_line, just_opened, in_string, escape_carry, white_carry, entries_on_lines};
}

} // namespace

template <bool entries_on_lines>
void write_reindented_baseline(const char* p, const char* end, int next_byte, ReindentState& state,
                               WriteBuffer& out) {
    write_reindented_with<classify_block, prefix_xor, entries_on_lines>(p, end, next_byte, state,
                                                                        out);
}
template void write_reindented_baseline<false>(const char*, const char*, int, ReindentState&,
                                               WriteBuffer&);
template void write_reindented_baseline<true>(const char*, const char*, int, ReindentState&,
                                              WriteBuffer&);

#ifdef TRANCHETTE_AVX2
template <bool entries_on_lines>
TRANCHETTE_AVX2_FUNCTION void write_reindented_avx2(const char* p, const char* end, int next_byte,
                                                    ReindentState& state, WriteBuffer& out) {
    write_reindented_with<classify_block_avx2, prefix_xor_clmul, entries_on_lines>(
        p, end, next_byte, state, out);
}
template void write_reindented_avx2<false>(const char*, const char*, int, ReindentState&,
                                           WriteBuffer&);
template void write_reindented_avx2<true>(const char*, const char*, int, ReindentState&,
                                          WriteBuffer&);

template <bool entries_on_lines>
TRANCHETTE_AVX512_FUNCTION void write_reindented_avx512(const char* p, const char* end,
                                                        int next_byte, ReindentState& state,
                                                        WriteBuffer& out) {
    write_reindented_with<classify_block_avx512, prefix_xor_clmul, entries_on_lines>(
        p, end, next_byte, state, out);
}
template void write_reindented_avx512<false>(const char*, const char*, int, ReindentState&,
                                             WriteBuffer&);
template void write_reindented_avx512<true>(const char*, const char*, int, ReindentState&,
                                            WriteBuffer&);
#endif

} // namespace tranchette
