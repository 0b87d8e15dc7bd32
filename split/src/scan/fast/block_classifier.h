// The first step of the fast scan: 64 bytes at a time, find which bytes lie inside strings,
// check what only needs the bytes themselves (control characters and escapes inside strings;
// the walk's thread checks the UTF-8), and list the few bytes the walk through the document's
// structure must look at.
#pragma once

#include "simd/json_blocks.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tranchette {

/// Bytes read and classified in one step: small enough that a chunk and its list of positions
/// stay in the processor's cache until the walk has used them, large enough that reading the
/// file and handing chunks from thread to thread cost little (both measured).
inline constexpr std::size_t classified_chunk_size = std::size_t{256} << 10;

/// Room the list of a chunk's positions needs: one per byte at most, and up to sixteen written
/// past the last one.
inline constexpr std::size_t chunk_positions_capacity = classified_chunk_size + 16;

/// Bytes after a chunk that a reader of the chunk also reads, where the text has them: the
/// rest of an escape or a character that begins near the chunk's end, and the numbers and
/// literals that begin in it (longer ones are read from the text itself).
inline constexpr std::size_t chunk_lookahead = 64;

/// What the chunks before a chunk leave for it to start in.
struct ChunkStart {
    bool in_string = false;   ///< the bytes before it opened a string and did not close it
    bool escaped = false;     ///< its first byte is escaped by a backslash before it
    bool after_other = false; ///< the byte before it belongs to a number, a literal or the like
};

/// What a chunk changes in the state the next one starts in, found from its quotes and
/// backslashes alone, for either way the chunk may start: [0] with its first byte not escaped,
/// [1] with it escaped.
struct ChunkSummary {
    /// It holds an odd number of quotes that open or close strings.
    std::array<bool, 2> odd_quotes{};
    /// Its last byte starts an escape (an odd run of backslashes ends the chunk).
    std::array<bool, 2> ends_escaping{};
    /// Its last byte is neither white space, punctuation nor a quote that opens or closes a
    /// string: a byte of a number or a literal unless it lies inside a string.
    std::array<bool, 2> ends_in_other{};
};

/// Summarizes the `size` bytes at `chunk` (at least one; a multiple of 64 but for the text's
/// last chunk), about a tenth of the work of classifying them, so that the state every chunk
/// starts in is known before any is classified, and chunks can be classified on any thread.
/// Uses the newest instruction set the processor has, as BlockClassifier does.
ChunkSummary summarize_chunk(const char* chunk, std::size_t size);

/// The state the chunk after one starts in, given the state that one started in and its summary.
ChunkStart next_chunk_start(const ChunkStart& start, const ChunkSummary& summary);

/// Classifies a text chunk by chunk, front to back, carrying from one chunk to the next whether
/// it is inside a string or an escape. Uses AVX-512 or AVX2 where the processor has it (chosen
/// at run time), SSE2 or plain code elsewhere.
class BlockClassifier {
public:
    /// What a classifier lists beyond what every walk needs.
    struct Extras {
        /// The slash of each "\\/" inside strings (for sizes as written, which drop its
        /// backslash).
        bool escaped_slashes = false;
        /// Line feeds outside strings (JSON Lines input, whose entries they separate).
        bool line_breaks = false;
    };
    BlockClassifier() = default;
    explicit BlockClassifier(Extras extras) : extras_(extras) {}

    /// Lists in `positions` the offsets from `chunk` of the bytes of [chunk, chunk + size) the
    /// walk looks at: brackets, commas and colons outside strings, the quotes that open and
    /// close strings, and the first byte of every run of other bytes outside strings (a number,
    /// a literal, or something that is neither); and those of the Extras asked for. `available`
    /// bytes are readable at `chunk`: the chunk and the chunk_lookahead bytes after it, fewer only
    /// at the end of the text. Chunks come in order and cover the text, each but the last
    /// classified_chunk_size bytes long. False when the chunk holds what no valid document has: a
    /// control character or a bad escape inside a string. (Its UTF-8 is ChunkedUtf8Check's.)
    bool classify(const char* chunk, std::size_t size, std::size_t available,
                  std::uint32_t* positions, std::size_t& count);

    /// The next chunk is classified as if the chunks before it had left `start`, whatever this
    /// classifier has seen: so chunks can be classified out of order, by several classifiers.
    void start_chunk(const ChunkStart& start) {
        in_string_ = start.in_string ? ~std::uint64_t{0} : 0;
        escape_carry_ = start.escaped;
        other_carry_ = start.after_other ? 1 : 0;
    }

    /// What it lists beyond what every walk needs.
    Extras extras() const { return extras_; }

    /// After the last chunk: true when the text ends outside any string.
    bool ended_cleanly() const { return in_string_ == 0; }

    /// A block's bytes by class, one bit per byte.
    struct Masks;

    /// Lists a block's positions: `base` plus the index of each set bit of a mask, lowest first.
    /// It may write up to fifteen entries past them (chunk_positions_capacity leaves room).
    using PositionLister = void (*)(std::uint64_t, std::uint32_t, std::uint32_t*);

private:
    // What classify() does, built once for each kind of Extras, so that a JSON document's blocks
    // pay nothing for what only JSON Lines or sizes ask: with the test for "\/" made in each
    // block, classifying the 50 MB record document took 1.6% more instructions.
    template <Extras extras>
    bool classify_chunk(const char* chunk, std::size_t size, std::uint32_t* positions,
                        std::size_t& count);
    // The whole blocks of a chunk, by the newest instruction set the processor may run.
    template <Extras extras>
    bool classify_whole_blocks(const char* chunk, const char* chunk_end, std::uint32_t*& out);
    template <Extras extras>
    bool classify_baseline(const char* chunk, const char* chunk_end, std::uint32_t*& out);
#ifdef TRANCHETTE_AVX2
    template <Extras extras>
    TRANCHETTE_AVX2_FUNCTION bool classify_avx2(const char* chunk, const char* chunk_end,
                                                std::uint32_t*& out);
    template <Extras extras>
    TRANCHETTE_AVX512_FUNCTION bool classify_avx512(const char* chunk, const char* chunk_end,
                                                    std::uint32_t*& out);
#endif
    // The whole blocks of a chunk, each by take_block; built once for each instruction set and
    // kind of Extras.
    template <Masks (*scan_masks)(const char*), std::uint64_t (*inside_quotes)(std::uint64_t),
              PositionLister list_positions, Extras extras>
    bool classify_blocks(const char* chunk, const char* chunk_end, std::uint32_t*& out);
    // `data`: the block in the chunk (what is read past it, the digits of a "\\u" at its end,
    // stops at available_end_); `masked_bytes`: the 64 bytes `masks` were made from, the block
    // itself or the text's last bytes padded with white space.
    template <std::uint64_t (*inside_quotes)(std::uint64_t), PositionLister list_positions,
              Extras extras>
    bool take_block(const Masks& masks, const char* data, const char* masked_bytes,
                    std::uint32_t base, std::uint32_t*& out);

    Extras extras_;
    const char* available_end_ = nullptr; // the end of what can be read of the current chunk
    std::uint64_t in_string_ = 0;         // all ones when the next block starts inside a string
    bool escape_carry_ = false;           // the next block's first byte is escaped
    std::uint64_t other_carry_ = 0; // 1 when the last block ended in a byte of a number or literal
};

} // namespace tranchette
