#include "structural_scan.h"

#include "index_builder.h"
#include "json_blocks.h"
#include "utf8_check.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TRANCHETTE_AVX2_SCAN 1
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tranchette {

namespace {

// Bytes classified and walked per step: small enough that the chunk and its list of positions
// stay in the processor's cache between the two.
constexpr std::size_t chunk_size = std::size_t{64} << 10;
static_assert(chunk_size % 64 == 0);

// Byte classes for the walk.
struct ByteTables {
    bool ends_scalar[256] = {};   // may follow a number or literal: white space, ",:[]{}", '"'
    bool escape_letter[256] = {}; // may follow a backslash that starts an escape
    constexpr ByteTables() {
        for (const char c : std::string_view(" \t\r\n,:[]{}\"")) {
            ends_scalar[static_cast<unsigned char>(c)] = true;
        }
        for (const char c : std::string_view("\"\\/bfnrtu")) {
            escape_letter[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr ByteTables tables;

// Bit i of each mask stands for byte i of a 64-byte block.
struct ScanMasks {
    std::uint64_t quote = 0;      // '"'
    std::uint64_t backslash = 0;  // '\\'
    std::uint64_t white = 0;      // ' ', '\n', '\r', '\t'
    std::uint64_t structural = 0; // '{', '}', '[', ']', ',', ':'
    std::uint64_t control = 0;    // below 0x20
    std::uint64_t escape_letter = 0; // '"', '/', 'b', 'f', 'n', 'r', 't', 'u': may follow '\\'
    std::uint64_t u = 0;             // 'u'
};

// The baseline: SSE2 on x86-64, byte by byte elsewhere.
inline ScanMasks scan_masks_baseline(const char* p) {
    const BlockMasks masks = classify_block(p);
    ScanMasks result{masks.quote, masks.backslash, masks.white, masks.structural, 0, 0, 0};
    // An escaped character can only follow a backslash or, escaped from the block before, be
    // the first byte.
    for (std::uint64_t bits = (masks.backslash << 1) | 1; bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const auto c = static_cast<unsigned char>(p[i]);
        result.escape_letter |= tables.escape_letter[c] ? std::uint64_t{1} << i : 0;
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

#ifdef TRANCHETTE_AVX2_SCAN
// Thirty-two bytes at a time. White space and punctuation are found by table lookups on the low
// four bits of each byte: each table holds, at the low four bits of a byte of its class, that
// byte, and elsewhere a byte that cannot match; a byte belongs to the class when the lookup
// gives the byte itself (bytes of 0x80 and above look up zero, which never matches them).
struct LookupTables {
    // For each class, 32 bytes: the 16-byte table twice, once for each half of a register.
    char white[32];
    char punctuation[32];
    char square[32];
    // The letters of escapes, by their high and low four bits: a byte is one when the entries
    // for its two halves share a bit (one bit per high half: 2, 6 and 7).
    char letter_low[32];
    char letter_high[32];
    constexpr LookupTables() : white(), punctuation(), square(), letter_low(), letter_high() {
        fill(white, " \t\n\r");
        fill(punctuation, "{},:");
        fill(square, "[]");
        for (const char c : std::string_view("\"/bfnrtu")) {
            const int high = (c >> 4) & 0x0F;
            const char bit = static_cast<char>(high == 2 ? 1 : high == 6 ? 2 : 4);
            for (int half = 0; half < 32; half += 16) {
                letter_low[half + (c & 0x0F)] = static_cast<char>(letter_low[half + (c & 0x0F)] | bit);
                letter_high[half + high] = bit;
            }
        }
    }
    static constexpr void fill(char (&table)[32], std::string_view members) {
        for (int i = 0; i < 32; ++i) {
            table[i] = static_cast<char>(i % 16 == 1 ? 2 : 1); // never a byte with low bits i
        }
        for (const char c : members) {
            table[c & 0x0F] = c;
            table[16 + (c & 0x0F)] = c;
        }
    }
};
constexpr LookupTables lookup_tables;

__attribute__((target("avx2,bmi,popcnt"))) inline std::uint64_t mask_bits(__m256i m, int shift) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m)))
           << shift;
}

__attribute__((target("avx2,bmi,popcnt"))) inline __m256i in_class(__m256i x, const char (&table)[32]) {
    const __m256i lookup = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lookup, x), x);
}

__attribute__((target("avx2,bmi,popcnt"))) inline ScanMasks scan_masks_avx2(const char* p) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i last_control = _mm256_set1_epi8(0x1F);
    ScanMasks masks;
    for (int k = 0; k < 2; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
        const int shift = 32 * k;
        masks.quote |= mask_bits(_mm256_cmpeq_epi8(x, quote), shift);
        masks.backslash |= mask_bits(_mm256_cmpeq_epi8(x, backslash), shift);
        masks.white |= mask_bits(in_class(x, lookup_tables.white), shift);
        masks.structural |= mask_bits(_mm256_or_si256(in_class(x, lookup_tables.punctuation),
                                                      in_class(x, lookup_tables.square)),
                                      shift);
        masks.control |= mask_bits(_mm256_cmpeq_epi8(_mm256_min_epu8(x, last_control), x), shift);
        // Bytes of 0x80 and above look up zero in the low table, so they are no letter.
        const __m256i low = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup_tables.letter_low)), x);
        const __m256i high = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup_tables.letter_high)),
            _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F)));
        masks.escape_letter |= mask_bits(
            _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256()),
                             _mm256_set1_epi8(-1)),
            shift);
        masks.u |= mask_bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('u')), shift);
    }
    return masks;
}
#endif

// The end of the number at `p` (a '-' or digit), or nullptr when the number is malformed.
const char* number_end(const char* p, const char* end) {
    const auto digit = [&](const char* at) { return at != end && *at >= '0' && *at <= '9'; };
    if (*p == '-') {
        ++p;
    }
    if (!digit(p)) {
        return nullptr;
    }
    if (*p == '0') {
        ++p;
    } else {
        while (digit(p)) {
            ++p;
        }
    }
    if (p != end && *p == '.') {
        ++p;
        if (!digit(p)) {
            return nullptr;
        }
        while (digit(p)) {
            ++p;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digit(p)) {
            return nullptr;
        }
        while (digit(p)) {
            ++p;
        }
    }
    return p;
}

// The end of the literal at `p` ('t', 'f' or 'n'), or nullptr when it is not one.
const char* literal_end(const char* p, const char* end) {
    const std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
    if (static_cast<std::size_t>(end - p) < word.size() ||
        std::memcmp(p, word.data(), word.size()) != 0) {
        return nullptr;
    }
    return p + word.size();
}

class FastScanner {
public:
    FastScanner(std::string_view text, std::int64_t segment_size, CollectionIndex& index,
                const PassedText& passed)
        : begin_(text.data()), end_(text.data() + text.size()), index_(index), passed_(passed),
          builder_(segment_size, index) {
        positions_.resize(chunk_size + 8);
        stack_.reserve(64);
    }

    JobResult run(bool& valid);

private:
    enum class Expect : std::uint8_t {
        value,        // a value
        first_entry,  // a value or ']', just after '['
        first_member, // a member name or '}', just after '{'
        member,       // a member name, after ','
        name_close,   // the closing quote of the member name that began at name_start_
        colon,        // ':' after a member name
        string_close, // the closing quote of the string value that began at string_start_
        next,         // ',' or the closing bracket of the innermost container (nothing at depth 0)
    };

    // Classifies [chunk, chunk_end) and lists the positions of the bytes the walk looks at.
    // False when a block holds something no valid document has (a control character or a bad
    // escape in a string).
    bool classify(const char* chunk, const char* chunk_end, std::size_t& count);
    bool classify_baseline(const char* chunk, const char* chunk_end, std::uint32_t*& out);
#ifdef TRANCHETTE_AVX2_SCAN
    __attribute__((target("avx2,bmi,popcnt"))) bool classify_avx2(const char* chunk, const char* chunk_end,
                                                       std::uint32_t*& out);
#endif
    // Takes in the masks of the block at `data` (taken from `data` itself, or from a padded copy
    // of the text's last bytes) and lists its positions at `out`.
    [[gnu::always_inline]] inline bool process_block(const ScanMasks& masks, const char* data,
                       std::uint32_t base, std::uint32_t*& out);
    // Walks the listed positions of the chunk at `chunk`. False when the document is not valid.
    bool walk(const char* chunk, std::size_t count);
    bool open(char bracket, std::size_t at);
    bool close(char bracket, std::size_t at);
    bool checkpoint(const char* reached, JobResult& stop);

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - begin_); }

    const char* begin_;
    const char* end_;
    CollectionIndex& index_;
    const PassedText& passed_;
    IndexBuilder builder_;

    std::vector<std::uint32_t> positions_;
    std::vector<char> stack_; // '{' or '[' for each open container

    // Carried from block to block by the classifier.
    std::uint64_t in_string_ = 0;  // all ones when the next block starts inside a string
    bool escape_carry_ = false;    // the next block's first byte is escaped
    std::uint64_t other_carry_ = 0; // 1 when the last block ended in a number or literal byte

    Expect expect_ = Expect::value;
    const char* name_start_ = nullptr;
    const char* string_start_ = nullptr;

    const char* utf8_valid_end_ = nullptr;
    std::size_t released_ = 0;
    const char* checkpoint_ = nullptr;
};

bool FastScanner::process_block(const ScanMasks& masks, const char* data,
                                std::uint32_t base, std::uint32_t*& out) {
    const std::uint64_t escaped = escaped_characters(masks.backslash, escape_carry_);
    const std::uint64_t quotes = masks.quote & ~escaped;
    // From each opening quote up to, not including, its closing quote.
    const std::uint64_t in_string = prefix_xor(quotes) ^ in_string_;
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
    for (std::uint64_t bits = letters & masks.u; bits != 0; bits &= bits - 1) {
        const char* letter = data + std::countr_zero(bits);
        if (end_ - letter < 5 || !is_hex_digit(letter[1]) || !is_hex_digit(letter[2]) ||
            !is_hex_digit(letter[3]) || !is_hex_digit(letter[4])) {
            return false;
        }
    }
    // Bytes of numbers and literals (and of anything else outside strings that is not white
    // space, punctuation or a quote); the walk looks at the first of each run.
    const std::uint64_t other = ~(masks.white | masks.structural | quotes | in_string);
    const std::uint64_t run_starts = other & ~((other << 1) | other_carry_);
    other_carry_ = other >> 63;
    std::uint64_t wanted = (masks.structural & ~in_string) | quotes | run_starts;
    // Eight positions are written whether the block has them or not (the list has room), so
    // that the usual few cost no mispredicted branch; the count says which are real.
    const int count = std::popcount(wanted);
    for (int i = 0; i < 8; ++i) {
        out[i] = base + static_cast<std::uint32_t>(std::countr_zero(wanted));
        wanted &= wanted - 1;
    }
    for (int i = 8; i < count; ++i) {
        out[i] = base + static_cast<std::uint32_t>(std::countr_zero(wanted));
        wanted &= wanted - 1;
    }
    out += count;
    return true;
}

bool FastScanner::classify_baseline(const char* chunk, const char* chunk_end,
                                    std::uint32_t*& out) {
    for (const char* block = chunk; chunk_end - block >= 64; block += 64) {
        if (!process_block(scan_masks_baseline(block), block,
                           static_cast<std::uint32_t>(block - chunk), out)) {
            return false;
        }
    }
    return true;
}

#ifdef TRANCHETTE_AVX2_SCAN
__attribute__((target("avx2,bmi,popcnt"))) bool
FastScanner::classify_avx2(const char* chunk, const char* chunk_end, std::uint32_t*& out) {
    for (const char* block = chunk; chunk_end - block >= 64; block += 64) {
        if (!process_block(scan_masks_avx2(block), block,
                           static_cast<std::uint32_t>(block - chunk), out)) {
            return false;
        }
    }
    return true;
}
#endif

bool FastScanner::classify(const char* chunk, const char* chunk_end, std::size_t& count) {
    std::uint32_t* out = positions_.data();
#ifdef TRANCHETTE_AVX2_SCAN
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0 &&
                            __builtin_cpu_supports("bmi") != 0 &&
                            __builtin_cpu_supports("popcnt") != 0;
    const bool whole_blocks = avx2 ? classify_avx2(chunk, chunk_end, out)
                                   : classify_baseline(chunk, chunk_end, out);
#else
    const bool whole_blocks = classify_baseline(chunk, chunk_end, out);
#endif
    if (!whole_blocks) {
        return false;
    }
    const std::size_t whole = static_cast<std::size_t>(chunk_end - chunk) / 64 * 64;
    if (const char* block = chunk + whole; block != chunk_end) {
        // The last bytes of the text, padded with white space.
        char padded[64];
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, block, static_cast<std::size_t>(chunk_end - block));
        if (!process_block(scan_masks_baseline(padded), block,
                           static_cast<std::uint32_t>(whole), out)) {
            return false;
        }
    }
    count = static_cast<std::size_t>(out - positions_.data());
    return true;
}

bool FastScanner::open(char bracket, std::size_t at) {
    if (builder_.value_start(stack_.size(), bracket, at)) {
        return false;
    }
    if (stack_.size() >= static_cast<std::size_t>(max_nesting_depth)) {
        return false;
    }
    stack_.push_back(bracket);
    index_.max_depth = std::max(index_.max_depth, stack_.size());
    expect_ = bracket == '{' ? Expect::first_member : Expect::first_entry;
    return true;
}

// `bracket` is '}' or ']'.
bool FastScanner::close(char bracket, std::size_t at) {
    if (stack_.empty() || stack_.back() != (bracket == '}' ? '{' : '[')) {
        return false;
    }
    stack_.pop_back();
    builder_.value_end(stack_.size(), at + 1);
    expect_ = Expect::next;
    return true;
}

bool FastScanner::walk(const char* chunk, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        const char* at = chunk + positions_[n];
        const char c = *at;
        switch (expect_) {
        case Expect::first_entry:
            if (c == ']') {
                if (!close(c, offset(at))) {
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Expect::value:
            if (c == '{' || c == '[') {
                if (!open(c, offset(at))) {
                    return false;
                }
                break;
            }
            if (builder_.value_start(stack_.size(), c, offset(at))) {
                return false;
            }
            if (c == '"') {
                string_start_ = at;
                expect_ = Expect::string_close;
                break;
            }
            {
                const char* scalar_end = nullptr;
                if (c == '-' || (c >= '0' && c <= '9')) {
                    scalar_end = number_end(at, end_);
                } else if (c == 't' || c == 'f' || c == 'n') {
                    scalar_end = literal_end(at, end_);
                }
                if (scalar_end == nullptr ||
                    (scalar_end != end_ &&
                     !tables.ends_scalar[static_cast<unsigned char>(*scalar_end)])) {
                    return false;
                }
                builder_.value_end(stack_.size(), offset(scalar_end));
                expect_ = Expect::next;
            }
            break;
        case Expect::string_close:
            builder_.value_end(stack_.size(), offset(at) + 1);
            expect_ = Expect::next;
            break;
        case Expect::first_member:
            if (c == '}') {
                if (!close(c, offset(at))) {
                    return false;
                }
                break;
            }
            [[fallthrough]];
        case Expect::member:
            if (c != '"') {
                return false;
            }
            name_start_ = at;
            expect_ = Expect::name_close;
            break;
        case Expect::name_close: {
            const std::string_view raw(name_start_ + 1,
                                       static_cast<std::size_t>(at - name_start_ - 1));
            if (builder_.member_name(stack_.size(), raw, offset(name_start_))) {
                return false;
            }
            expect_ = Expect::colon;
            break;
        }
        case Expect::colon:
            if (c != ':') {
                return false;
            }
            expect_ = Expect::value;
            break;
        case Expect::next:
            if (stack_.empty()) {
                return false; // something after the document
            }
            if (c == ',') {
                expect_ = stack_.back() == '{' ? Expect::member : Expect::value;
                break;
            }
            if ((c != '}' && c != ']') || !close(c, offset(at))) {
                return false;
            }
            break;
        }
    }
    return true;
}

bool FastScanner::checkpoint(const char* reached, JobResult& stop) {
    if (reached < checkpoint_) {
        return true;
    }
    const std::size_t at = offset(reached);
    const std::size_t behind =
        std::max(released_, at > passed_text_window ? at - passed_text_window : 0);
    checkpoint_ = end_ - reached > static_cast<std::ptrdiff_t>(passed_text_window)
                      ? reached + passed_text_window
                      : end_;
    if (!passed_) {
        return true;
    }
    stop = passed_(released_, behind);
    released_ = behind;
    return !stop;
}

JobResult FastScanner::run(bool& valid) {
    valid = false;
    const char* start = begin_;
    // A UTF-8 byte-order mark is no part of the JSON text.
    if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
    }
    utf8_valid_end_ = start;
    checkpoint_ = begin_ + std::min(offset(end_), passed_text_window);
    for (const char* chunk = start; chunk < end_;) {
        const char* chunk_end =
            end_ - chunk > static_cast<std::ptrdiff_t>(chunk_size) ? chunk + chunk_size : end_;
        std::size_t count = 0;
        if (!classify(chunk, chunk_end, count)) {
            return std::nullopt;
        }
        // UTF-8 up to the last whole character of the chunk.
        const char* whole = chunk_end;
        for (int i = 0; i < 3 && whole != end_ && whole > utf8_valid_end_ &&
                        (static_cast<unsigned char>(*whole) & 0xC0) == 0x80;
             ++i) {
            --whole;
        }
        if (!is_valid_utf8(utf8_valid_end_,
                           static_cast<std::size_t>(whole - utf8_valid_end_))) {
            return std::nullopt;
        }
        utf8_valid_end_ = whole;
        if (!walk(chunk, count)) {
            return std::nullopt;
        }
        chunk = chunk_end;
        JobResult stop;
        if (!checkpoint(chunk, stop)) {
            return stop;
        }
    }
    valid = utf8_valid_end_ == end_ && in_string_ == 0 && stack_.empty() &&
            expect_ == Expect::next;
    return std::nullopt;
}

} // namespace

JobResult index_collection_fast(std::string_view text, std::int64_t segment_size,
                                CollectionIndex& index, const PassedText& passed, bool& valid) {
    index = CollectionIndex{};
    FastScanner scanner(text, segment_size, index, passed);
    return scanner.run(valid);
}

} // namespace tranchette
