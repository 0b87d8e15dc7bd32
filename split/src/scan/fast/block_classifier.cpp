// The fast scan's classifier: each 64-byte block into the positions the walk looks at, built
// once for each instruction set and kind of input. One file, long as it is: its parts are
// inlined into each other (the masks, the position listers and take_block into the block loop
// of every instruction set), which they could not be from files of their own.
#include "scan/fast/block_classifier.h"

#include "json_chars.h"
#include "simd/json_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace tranchette {

// Bit i of each mask stands for byte i of a 64-byte block.
struct BlockClassifier::Masks {
    std::uint64_t quote = 0;         // '"'
    std::uint64_t backslash = 0;     // '\\'
    std::uint64_t white = 0;         // ' ', '\n', '\r', '\t'
    std::uint64_t structural = 0;    // '{', '}', '[', ']', ',', ':'
    std::uint64_t control = 0;       // below 0x20
    std::uint64_t escape_letter = 0; // '"', '/', 'b', 'f', 'n', 'r', 't', 'u': may follow '\\'
    std::uint64_t u = 0;             // 'u'
    // Bit i, for i below hex_checked_below: bytes i + 1 to i + 4 are hex digits. Filled at
    // least for every 'u' that may follow a backslash.
    std::uint64_t hex_follows = 0;
};

namespace {

// The four hex digits of a "\\u" that starts this far into a block or later are not all in it;
// take_block checks those itself.
constexpr int hex_checked_below = 60;

// Bit i set when bytes i + 1 to i + 4 are all hex digits, given bit j of `hex` set when byte j is
// one; the bits from 60 on are clear.
inline std::uint64_t four_hex_digits_follow(std::uint64_t hex) {
    return (hex >> 1) & (hex >> 2) & (hex >> 3) & (hex >> 4);
}

// Whether the four bytes after `u` are hex digits.
inline bool hex_digits_after(const char* u) {
    return is_hex_digit(u[1]) && is_hex_digit(u[2]) && is_hex_digit(u[3]) && is_hex_digit(u[4]);
}

// Bit i when byte i of the block at `p` is a 'u' and the four bytes after it, in the block too,
// are hex digits.
inline std::uint64_t u_with_hex_digits_at(const char* p, int i) {
    return p[i] == 'u' && hex_digits_after(p + i) ? std::uint64_t{1} << i : 0;
}

// The characters that may follow a backslash that starts an escape.
struct EscapeLetters {
    bool letter[256] = {};
    constexpr EscapeLetters() {
        for (const char c : std::string_view("\"\\/bfnrtu")) {
            letter[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr EscapeLetters escape_letters;

// The baseline: SSE2 on x86-64, byte by byte elsewhere.
inline BlockClassifier::Masks scan_masks_baseline(const char* p) {
    const BlockMasks masks = classify_block(p);
    BlockClassifier::Masks result{
        masks.quote, masks.backslash, masks.white, masks.structural, 0, 0, 0};
    // An escaped character can only follow a backslash or, escaped from the block before, be
    // the first byte.
    for (std::uint64_t bits = (masks.backslash << 1) | 1; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const auto c = static_cast<unsigned char>(p[i]);
        result.escape_letter |= escape_letters.letter[c] ? std::uint64_t{1} << i : 0;
        result.hex_follows |= i < hex_checked_below ? u_with_hex_digits_at(p, i) : 0;
        result.u |= c == 'u' ? std::uint64_t{1} << i : 0;
    }
#ifdef TRANCHETTE_SSE2
    const __m128i last_control = _mm_set1_epi8(0x1F);
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Unsigned: a byte is at most 0x1F when the smaller of it and 0x1F is itself.
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x);
        result.control |=
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(control)))
            << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) {
        result.control |= static_cast<unsigned char>(p[i]) < 0x20 ? std::uint64_t{1} << i : 0;
    }
#endif
    return result;
}

#ifdef TRANCHETTE_AVX2
// A set of bytes below 0x80 by their high and low four bits: each high half of a member gets
// a bit of its own (at most eight), which the high table holds at that half and the low table
// at the low half of each member with it. A byte is a member when the entries for its two
// halves share a bit; bytes of 0x80 and above look up zero in the low table. Each 16-byte table
// is there four times, as in ByteClassTables.
struct NibbleClassTables {
    char low[lookup_table_size] = {};
    char high[lookup_table_size] = {};
    constexpr explicit NibbleClassTables(std::string_view members) {
        int bits_given = 0;
        for (const char c : members) {
            const int high_bits = (c >> 4) & 0x0F;
            if (high[high_bits] == 0) {
                high[high_bits] = static_cast<char>(1 << bits_given++);
            }
            const char bit = high[high_bits];
            for (std::size_t quarter = 0; quarter < lookup_table_size; quarter += 16) {
                low[quarter + (c & 0x0F)] = static_cast<char>(low[quarter + (c & 0x0F)] | bit);
                high[quarter + high_bits] = bit;
            }
        }
    }
};
// The letters that may follow the backslash of an escape (an escaped backslash is taken apart).
constexpr NibbleClassTables escape_letter_tables("\"/bfnrtu");
constexpr NibbleClassTables hex_digit_tables("0123456789ABCDEFabcdef");

// The bytes of `x` in the set of `tables`, given the high four bits of each byte of `x`.
TRANCHETTE_AVX2_FUNCTION inline __m256i in_nibble_class(__m256i x, __m256i high_bits,
                                                        const NibbleClassTables& tables) {
    const __m256i low =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.low)), x);
    const __m256i high = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.high)), high_bits);
    return _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256()),
                            _mm256_set1_epi8(-1));
}

TRANCHETTE_AVX512_FUNCTION inline std::uint64_t
in_nibble_class_avx512(__m512i x, __m512i high_bits, const NibbleClassTables& tables) {
    return _mm512_test_epi8_mask(_mm512_shuffle_epi8(_mm512_loadu_si512(tables.low), x),
                                 _mm512_shuffle_epi8(_mm512_loadu_si512(tables.high), high_bits));
}

// The escape letters of a block with no backslash, the usual case: only its first byte can be
// escaped, from the block before.
inline void take_first_byte_letters(const char* p, BlockClassifier::Masks& masks) {
    const auto first = static_cast<unsigned char>(p[0]);
    masks.escape_letter = escape_letters.letter[first] ? 1 : 0;
    masks.u = first == 'u' ? 1 : 0;
    masks.hex_follows = u_with_hex_digits_at(p, 0);
}

TRANCHETTE_AVX2_FUNCTION inline BlockClassifier::Masks scan_masks_avx2(const char* p) {
    const BlockMasks classes = classify_block_avx2(p);
    BlockClassifier::Masks masks{
        classes.quote, classes.backslash, classes.white, classes.structural, 0, 0, 0};
    const __m256i last_control = _mm256_set1_epi8(0x1F);
    __m256i halves[2];
    for (int k = 0; k < 2; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        halves[k] = x;
        masks.control |= mask_bits(_mm256_cmpeq_epi8(_mm256_min_epu8(x, last_control), x), 32 * k);
    }
    if (masks.backslash == 0) {
        take_first_byte_letters(p, masks);
        return masks;
    }
    std::uint64_t hex = 0;
    for (int k = 0; k < 2; ++k) {
        const __m256i x = halves[k];
        const int shift = 32 * k;
        const __m256i high_bits = _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
        masks.escape_letter |=
            mask_bits(in_nibble_class(x, high_bits, escape_letter_tables), shift);
        masks.u |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('u')), shift);
        hex |= mask_bits(in_nibble_class(x, high_bits, hex_digit_tables), shift);
    }
    masks.hex_follows = four_hex_digits_follow(hex);
    return masks;
}

TRANCHETTE_AVX512_FUNCTION inline BlockClassifier::Masks scan_masks_avx512(const char* p) {
    const BlockMasks classes = classify_block_avx512(p);
    BlockClassifier::Masks masks{
        classes.quote, classes.backslash, classes.white, classes.structural, 0, 0, 0};
    const __m512i x = _mm512_loadu_si512(p);
    masks.control = _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(0x1F));
    if (masks.backslash == 0) {
        take_first_byte_letters(p, masks);
        return masks;
    }
    const __m512i high_bits = _mm512_and_si512(_mm512_srli_epi16(x, 4), _mm512_set1_epi8(0x0F));
    masks.escape_letter = in_nibble_class_avx512(x, high_bits, escape_letter_tables);
    masks.u = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('u'));
    masks.hex_follows =
        four_hex_digits_follow(in_nibble_class_avx512(x, high_bits, hex_digit_tables));
    return masks;
}
#endif

// A PositionLister that writes the positions one at a time.
//
// Eight are written whether the block has them or not, so that the usual counts cost no
// mispredicted branch; the count says which are real. Pretty-printed text has about ten in a
// block. (`lowest_bit` must not branch on a zero either, as std::countr_zero does.)
template <int (*lowest_bit)(std::uint64_t)>
inline void list_positions_bit_by_bit(std::uint64_t wanted, std::uint32_t base,
                                      std::uint32_t* out) {
    const int count = std::popcount(wanted);
    for (int i = 0; i < 8; ++i) {
        out[i] = base + static_cast<std::uint32_t>(lowest_bit(wanted));
        wanted &= wanted - 1;
    }
    if (count > 8) {
        for (int i = 8; i < 16; ++i) {
            out[i] = base + static_cast<std::uint32_t>(lowest_bit(wanted));
            wanted &= wanted - 1;
        }
    }
    for (int i = 16; i < count; ++i) {
        out[i] = base + static_cast<std::uint32_t>(lowest_bit(wanted));
        wanted &= wanted - 1;
    }
}

#ifdef TRANCHETTE_AVX2
// Writes `base` plus each of the sixteen byte indexes in quarter `quarter` of `packed` to `out`,
// from entry 16 * `quarter` on. (The all-ones masks only keep GCC 12 from warning about the
// undefined inputs of the unmasked forms.)
template <int quarter>
TRANCHETTE_AVX512_FUNCTION inline void write_sixteen(__m512i packed, __m512i bases,
                                                     std::uint32_t* out) {
    const __m128i indexes = _mm512_maskz_extracti32x4_epi32(0xF, packed, quarter);
    _mm512_storeu_si512(out + 16 * quarter,
                        _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, indexes), bases));
}

// list_positions_bit_by_bit() sixteen at a time: VPCOMPRESSB packs the indexes of the set bits
// into the low bytes of a register, and each sixteen of them widen to 32 bits in one step.
TRANCHETTE_AVX512_FUNCTION inline void
list_positions_packed(std::uint64_t wanted, std::uint32_t base, std::uint32_t* out) {
    static constexpr auto byte_indexes = [] {
        std::array<char, 64> indexes{};
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            indexes[i] = static_cast<char>(i);
        }
        return indexes;
    }();
    const __m512i packed =
        _mm512_maskz_compress_epi8(wanted, _mm512_loadu_si512(byte_indexes.data()));
    const __m512i bases = _mm512_set1_epi32(static_cast<int>(base));
    const int count = std::popcount(wanted);
    write_sixteen<0>(packed, bases, out);
    if (count > 16) {
        write_sixteen<1>(packed, bases, out);
    }
    if (count > 32) {
        write_sixteen<2>(packed, bases, out);
    }
    if (count > 48) {
        write_sixteen<3>(packed, bases, out);
    }
}
#endif

} // namespace

template <std::uint64_t (*inside_quotes)(std::uint64_t),
          BlockClassifier::PositionLister list_positions, BlockClassifier::Extras extras>
[[gnu::always_inline]] inline bool
BlockClassifier::take_block(const Masks& masks, const char* data, const char* masked_bytes,
                            std::uint32_t base, std::uint32_t*& out) {
    std::uint64_t escaped = 0;
    if ((masks.backslash | static_cast<std::uint64_t>(escape_carry_)) != 0) { // most blocks: none
        escaped = escaped_characters(masks.backslash, escape_carry_);
    }
    const std::uint64_t quotes = masks.quote & ~escaped;
    // From each opening quote up to, not including, its closing quote.
    const std::uint64_t in_string = inside_quotes(quotes) ^ in_string_;
    in_string_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(in_string) >> 63);

    if ((masks.control & in_string) != 0) {
        return false; // a raw control character (a line break, say) inside a string
    }
    // Escapes inside strings; a backslash outside one is left to the walk, which meets it as
    // the start of a token that is neither a number nor a literal. An escaped backslash is
    // always good.
    const std::uint64_t letters = escaped & in_string & ~masks.backslash;
    if ((letters & ~masks.escape_letter) != 0) {
        return false;
    }
    // A "\\u" takes four hex digits. Those of the block's first 60 bytes are checked 64 bytes at a
    // time; the last few, whose digits may lie in the next block, one by one.
    constexpr std::uint64_t hex_checked = (std::uint64_t{1} << hex_checked_below) - 1;
    const std::uint64_t u_letters = letters & masks.u;
    if ((u_letters & hex_checked & ~masks.hex_follows) != 0) {
        return false;
    }
    for (std::uint64_t bits = u_letters & ~hex_checked; bits != 0; bits &= bits - 1) {
        const char* letter = data + std::countr_zero(bits);
        if (available_end_ - letter < 5 || !hex_digits_after(letter)) {
            return false;
        }
    }
    // Bytes of numbers and literals (and of anything else outside strings that is not white
    // space, punctuation or a quote); the walk looks at the first of each run.
    const std::uint64_t other = ~(masks.white | masks.structural | quotes | in_string);
    const std::uint64_t run_starts = other & ~((other << 1) | other_carry_);
    other_carry_ = other >> 63;
    std::uint64_t wanted = (masks.structural & ~in_string) | quotes | run_starts;
    if constexpr (extras.escaped_slashes) {
        if (escaped != 0) {
            wanted |= escaped & in_string & block_bytes_equal(masked_bytes, '/');
        }
    }
    if constexpr (extras.line_breaks) {
        wanted |= block_bytes_equal(masked_bytes, '\n') & ~in_string;
    }
    list_positions(wanted, base, out);
    out += std::popcount(wanted);
    return true;
}

template <BlockClassifier::Masks (*scan_masks)(const char*),
          std::uint64_t (*inside_quotes)(std::uint64_t),
          BlockClassifier::PositionLister list_positions, BlockClassifier::Extras extras>
[[gnu::always_inline]] inline bool
BlockClassifier::classify_blocks(const char* chunk, const char* chunk_end, std::uint32_t*& out) {
    for (const char* block = chunk; chunk_end - block >= 64; block += 64) {
        if (!take_block<inside_quotes, list_positions, extras>(
                scan_masks(block), block, block, static_cast<std::uint32_t>(block - chunk), out)) {
            return false;
        }
    }
    return true;
}

template <BlockClassifier::Extras extras>
bool BlockClassifier::classify_baseline(const char* chunk, const char* chunk_end,
                                        std::uint32_t*& out) {
    return classify_blocks<scan_masks_baseline, prefix_xor,
                           list_positions_bit_by_bit<lowest_bit_or_any>, extras>(chunk, chunk_end,
                                                                                 out);
}

#ifdef TRANCHETTE_AVX2
template <BlockClassifier::Extras extras>
TRANCHETTE_AVX2_FUNCTION bool
BlockClassifier::classify_avx2(const char* chunk, const char* chunk_end, std::uint32_t*& out) {
    return classify_blocks<scan_masks_avx2, prefix_xor_clmul,
                           list_positions_bit_by_bit<lowest_bit_or_any_bmi>, extras>(
        chunk, chunk_end, out);
}

template <BlockClassifier::Extras extras>
TRANCHETTE_AVX512_FUNCTION bool
BlockClassifier::classify_avx512(const char* chunk, const char* chunk_end, std::uint32_t*& out) {
    return classify_blocks<scan_masks_avx512, prefix_xor_clmul, list_positions_packed, extras>(
        chunk, chunk_end, out);
}
#endif

template <BlockClassifier::Extras extras>
bool BlockClassifier::classify_whole_blocks(const char* chunk, const char* chunk_end,
                                            std::uint32_t*& out) {
#ifdef TRANCHETTE_AVX2
    return has_avx512() ? classify_avx512<extras>(chunk, chunk_end, out)
           : has_avx2() ? classify_avx2<extras>(chunk, chunk_end, out)
                        : classify_baseline<extras>(chunk, chunk_end, out);
#else
    return classify_baseline<extras>(chunk, chunk_end, out);
#endif
}

template <BlockClassifier::Extras extras>
bool BlockClassifier::classify_chunk(const char* chunk, std::size_t size, std::uint32_t* positions,
                                     std::size_t& count) {
    const char* const chunk_end = chunk + size;
    std::uint32_t* out = positions;
    if (!classify_whole_blocks<extras>(chunk, chunk_end, out)) {
        return false;
    }
    const std::size_t blocks = size / 64 * 64;
    if (const char* block = chunk + blocks; block != chunk_end) {
        // The last bytes of the text, padded with white space.
        char padded[64];
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, block, size - blocks);
        if (!take_block<prefix_xor, list_positions_bit_by_bit<lowest_bit_or_any>, extras>(
                scan_masks_baseline(padded), block, padded, static_cast<std::uint32_t>(blocks),
                out)) {
            return false;
        }
    }
    count = static_cast<std::size_t>(out - positions);
    return true;
}

namespace {

// The quotes that open or close strings, and the escapes, of blocks taken in order.
struct QuoteParity {
    bool carry;                 // the next block's first byte is escaped
    std::uint64_t odd_bits = 0; // the xor of the blocks' quotes: its bits' parity is theirs
    std::uint64_t escaped = 0;  // the escaped bytes of the latest block
    bool taken = false;         // a block was taken

    [[gnu::always_inline]] void take(const QuoteMasks& masks) {
        escaped = (masks.backslash | static_cast<std::uint64_t>(carry)) != 0
                      ? escaped_characters(masks.backslash, carry)
                      : 0;
        odd_bits ^= masks.quote & ~escaped;
        taken = true;
    }
};

// summarize_chunk() for either start at once. The two agree from the first block that is not
// all backslashes on (its escapes end the same whichever way it starts): from there on, one
// pass counts for both.
template <QuoteMasks (*masks_of)(const char*)>
[[gnu::always_inline]] inline ChunkSummary summarize_blocks(const char* chunk, std::size_t size) {
    const std::size_t blocks = size / 64 * 64;
    // The last bytes of the text, padded with white space as classify() pads them.
    char padded[64];
    if (blocks != size) {
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, chunk + blocks, size - blocks);
    }
    const auto masks_at = [&](std::size_t at) {
        return at < blocks ? masks_of(chunk + at) : quote_masks(padded);
    };
    std::array<QuoteParity, 2> ways{QuoteParity{false}, QuoteParity{true}};
    std::size_t at = 0;
    for (; at < size && ways[0].carry != ways[1].carry; at += 64) {
        const QuoteMasks masks = masks_at(at);
        ways[0].take(masks);
        ways[1].take(masks);
    }
    QuoteParity rest{ways[0].carry};
    for (; at < blocks; at += 64) {
        rest.take(masks_of(chunk + at));
    }
    if (at < size) {
        rest.take(quote_masks(padded));
    }
    ChunkSummary summary;
    const char last = chunk[size - 1];
    const std::uint64_t last_bit = std::uint64_t{1} << ((size - 1) % 64);
    const bool white_or_punctuation = is_json_white_space(last) || last == '{' || last == '}' ||
                                      last == '[' || last == ']' || last == ',' || last == ':';
    for (std::size_t way = 0; way < 2; ++way) {
        const QuoteParity& end = rest.taken ? rest : ways[way];
        summary.odd_quotes[way] = (std::popcount(ways[way].odd_bits ^ rest.odd_bits) & 1) != 0;
        summary.ends_escaping[way] = end.carry;
        summary.ends_in_other[way] =
            !white_or_punctuation && (last != '"' || (end.escaped & last_bit) != 0);
    }
    return summary;
}

#ifdef TRANCHETTE_AVX2
// Built for the instruction set, so that the masks are made inline.
TRANCHETTE_AVX2_FUNCTION ChunkSummary summarize_avx2(const char* chunk, std::size_t size) {
    return summarize_blocks<quote_masks_avx2>(chunk, size);
}

TRANCHETTE_AVX512_FUNCTION ChunkSummary summarize_avx512(const char* chunk, std::size_t size) {
    return summarize_blocks<quote_masks_avx512>(chunk, size);
}
#endif

} // namespace

ChunkSummary summarize_chunk(const char* chunk, std::size_t size) {
#ifdef TRANCHETTE_AVX2
    return has_avx512() ? summarize_avx512(chunk, size)
           : has_avx2() ? summarize_avx2(chunk, size)
                        : summarize_blocks<quote_masks>(chunk, size);
#else
    return summarize_blocks<quote_masks>(chunk, size);
#endif
}

ChunkStart next_chunk_start(const ChunkStart& start, const ChunkSummary& summary) {
    const std::size_t way = start.escaped ? 1 : 0;
    ChunkStart next;
    next.in_string = start.in_string != summary.odd_quotes[way];
    next.escaped = summary.ends_escaping[way];
    // A byte inside a string belongs to no run outside one.
    next.after_other = summary.ends_in_other[way] && !next.in_string;
    return next;
}

bool BlockClassifier::classify(const char* chunk, std::size_t size, std::size_t available,
                               std::uint32_t* positions, std::size_t& count) {
    available_end_ = chunk + available;
    constexpr Extras none{}, slashes{.escaped_slashes = true}, lines{.line_breaks = true},
        both{.escaped_slashes = true, .line_breaks = true};
    if (extras_.line_breaks) {
        return extras_.escaped_slashes ? classify_chunk<both>(chunk, size, positions, count)
                                       : classify_chunk<lines>(chunk, size, positions, count);
    }
    return extras_.escaped_slashes ? classify_chunk<slashes>(chunk, size, positions, count)
                                   : classify_chunk<none>(chunk, size, positions, count);
}

} // namespace tranchette
