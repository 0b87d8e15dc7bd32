// The re-indenting kernel: valid JSON text copied into the write buffer with four spaces a
// level, 64 bytes at a time.
#pragma once

#include "simd/instruction_set.h"
#include "write/write_buffer.h"

#include <cstddef>
#include <cstdint>

namespace tranchette {

/// What re-indenting carries from one piece of a span to the next.
struct ReindentState {
    std::size_t depth = 0;       // open containers
    bool owe_line = false;       // a line break and indentation come before the next output
    bool just_opened = false;    // nothing written since the last '{' or '['
    std::uint64_t in_string = 0; // all ones when the next block starts inside a string
    bool escape_carry = false;   // the next block's first byte is escaped
    bool white_carry = false;    // the last block ended in white space outside strings
    // JSON Lines input: each line feed outside strings separates two entries, as a comma does.
    bool entries_on_lines = false;
};

/// The byte after a piece, for a backslash that ends it: none when the piece ends the span.
inline constexpr int no_next_byte = -1;

/// Copies the valid JSON text [p, end) to `out` re-indented: four spaces per level, starting at
/// `state.depth`, one entry or member per line, ": " after names, "{}" and "[]" for empty
/// containers. The text may stop inside a container (media mode writes an element around a run
/// of its own making). Strings are copied as they stand except that "\/" becomes "/"; numbers
/// and literals are copied byte for byte. With `state.entries_on_lines` the text is entries
/// separated by line feeds (JSON Lines), each of which is written as a comma would be.
///
/// [p, end) may be one piece of a longer span, given piece by piece in order with the same
/// `state`; each piece but the last of a span must be a multiple of 64 bytes long, and
/// `next_byte` is the byte after it.
///
/// The text goes 64 bytes at a time: masks of the block (json_blocks.h) give the bytes outside
/// strings that change the layout (white space, brackets, commas, colons) and the backslashes
/// to drop; everything between them is copied in one piece. Every read stays within [p, end),
/// even though the text was validated: another process may have changed a mapped input since,
/// and the output is then thrown away, but the writer must not run off the text.
///
/// The kernel is built once for each instruction set and kind of text (JSON, or entries on
/// lines); write_reindented calls the newest the processor may run. Each is a function of its
/// own: with both kinds in one function, the JSON kernel ran 2.2% more instructions on the
/// 50 MB record document (callgrind).
template <bool entries_on_lines>
void write_reindented_baseline(const char* p, const char* end, int next_byte, ReindentState& state,
                               WriteBuffer& out);
#ifdef TRANCHETTE_AVX2
template <bool entries_on_lines>
TRANCHETTE_AVX2_FUNCTION void write_reindented_avx2(const char* p, const char* end, int next_byte,
                                                    ReindentState& state, WriteBuffer& out);
template <bool entries_on_lines>
TRANCHETTE_AVX512_FUNCTION void write_reindented_avx512(const char* p, const char* end,
                                                        int next_byte, ReindentState& state,
                                                        WriteBuffer& out);
#endif

template <bool entries_on_lines>
inline void write_reindented_as(const char* p, const char* end, int next_byte, ReindentState& state,
                                WriteBuffer& out) {
#ifdef TRANCHETTE_AVX2
    if (has_avx512()) {
        write_reindented_avx512<entries_on_lines>(p, end, next_byte, state, out);
        return;
    }
    if (has_avx2()) {
        write_reindented_avx2<entries_on_lines>(p, end, next_byte, state, out);
        return;
    }
#endif
    write_reindented_baseline<entries_on_lines>(p, end, next_byte, state, out);
}

// Inline, so that a writer calls the kernel of its instruction set with no call in between.
inline void write_reindented(const char* p, const char* end, int next_byte, ReindentState& state,
                             WriteBuffer& out) {
    if (state.entries_on_lines) {
        write_reindented_as<true>(p, end, next_byte, state, out);
    } else {
        write_reindented_as<false>(p, end, next_byte, state, out);
    }
}

} // namespace tranchette
