#include "utf8_check.h"

#include "json_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tranchette {

namespace {

// Eight bytes at a time while they are ASCII, then one character at a time.
bool is_valid_utf8_portable(const char* p, const char* end) {
    while (p != end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            p += 8;
        }
        if (p == end) {
            break;
        }
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) {
            return false;
        }
        p += static_cast<std::ptrdiff_t>(length);
    }
    return true;
}

#ifdef TRANCHETTE_AVX2

// The lookup method (John Keiser and Daniel Lemire, "Validating UTF-8 in less than one
// instruction per byte", 2021): three table lookups on the high and low nibbles of each byte and
// the one before it flag every invalid pair of bytes, and one comparison finds the third and
// fourth bytes of a sequence, which must be continuations. Written once for the vectors of
// Avx2Ops and Avx512Ops, whose byte shuffles look up each 16-byte lane in the same table.
namespace lookup {

constexpr std::uint8_t too_short = 1 << 0;      // lead byte followed by a lead or ASCII
constexpr std::uint8_t too_long = 1 << 1;       // ASCII followed by a continuation
constexpr std::uint8_t overlong_3 = 1 << 2;     // 11100000 100_____
constexpr std::uint8_t too_large = 1 << 3;      // 11110100 1001____ and above
constexpr std::uint8_t surrogate = 1 << 4;      // 11101101 101_____
constexpr std::uint8_t overlong_2 = 1 << 5;     // 1100000_ 10______
constexpr std::uint8_t too_large_1000 = 1 << 6; // 11110101 1000____ and above
constexpr std::uint8_t overlong_4 = 1 << 6;     // 11110000 1000____
constexpr std::uint8_t two_conts = 1 << 7;      // 10______ 10______
constexpr std::uint8_t carry = too_short | too_long | two_conts;

TRANCHETTE_AVX2_FUNCTION inline __m128i table(std::uint8_t a0, std::uint8_t a1, std::uint8_t a2,
                                              std::uint8_t a3, std::uint8_t a4, std::uint8_t a5,
                                              std::uint8_t a6, std::uint8_t a7, std::uint8_t a8,
                                              std::uint8_t a9, std::uint8_t a10, std::uint8_t a11,
                                              std::uint8_t a12, std::uint8_t a13, std::uint8_t a14,
                                              std::uint8_t a15) {
    const auto c = [](std::uint8_t v) { return static_cast<char>(v); };
    return _mm_setr_epi8(c(a0), c(a1), c(a2), c(a3), c(a4), c(a5), c(a6), c(a7), c(a8), c(a9),
                         c(a10), c(a11), c(a12), c(a13), c(a14), c(a15));
}

// Subtracted, saturating, from the last bytes of a vector: nonzero where a lead byte starts a
// sequence longer than the bytes left (0xF0 and above three from the end, and so on); the
// vector's last `width` bytes.
struct IncompleteLimits {
    char bytes[64];
    constexpr IncompleteLimits() : bytes() {
        for (char& b : bytes) {
            b = static_cast<char>(0xFF);
        }
        bytes[61] = static_cast<char>(0xF0 - 1);
        bytes[62] = static_cast<char>(0xE0 - 1);
        bytes[63] = static_cast<char>(0xC0 - 1);
    }
};
constexpr IncompleteLimits incomplete_limits;

struct Avx2Ops {
    using Vector = __m256i;
    static constexpr std::size_t width = 32;
    TRANCHETTE_AVX2_FUNCTION static Vector load(const char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    TRANCHETTE_AVX2_FUNCTION static Vector lanes(__m128i table) {
        return _mm256_broadcastsi128_si256(table);
    }
    TRANCHETTE_AVX2_FUNCTION static Vector splat(std::uint8_t byte) {
        return _mm256_set1_epi8(static_cast<char>(byte));
    }
    TRANCHETTE_AVX2_FUNCTION static Vector shuffle(Vector table, Vector index) {
        return _mm256_shuffle_epi8(table, index);
    }
    TRANCHETTE_AVX2_FUNCTION static Vector and_(Vector a, Vector b) {
        return _mm256_and_si256(a, b);
    }
    TRANCHETTE_AVX2_FUNCTION static Vector or_(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    TRANCHETTE_AVX2_FUNCTION static Vector xor_(Vector a, Vector b) {
        return _mm256_xor_si256(a, b);
    }
    TRANCHETTE_AVX2_FUNCTION static Vector subs(Vector a, Vector b) {
        return _mm256_subs_epu8(a, b);
    }
    TRANCHETTE_AVX2_FUNCTION static Vector shift_right_4(Vector a) {
        return _mm256_srli_epi16(a, 4);
    }
    // The vector's bytes moved up by `n` (1 to 3), the first ones taken from the end of
    // `previous`.
    template <int n> TRANCHETTE_AVX2_FUNCTION static Vector before(Vector input, Vector previous) {
        const __m256i straddle = _mm256_permute2x128_si256(previous, input, 0x21);
        return _mm256_alignr_epi8(input, straddle, 16 - n);
    }
    TRANCHETTE_AVX2_FUNCTION static bool is_ascii(Vector a) { return _mm256_movemask_epi8(a) == 0; }
    TRANCHETTE_AVX2_FUNCTION static bool is_zero(Vector a) { return _mm256_testz_si256(a, a) != 0; }
};

struct Avx512Ops {
    using Vector = __m512i;
    static constexpr std::size_t width = 64;
    TRANCHETTE_AVX512_FUNCTION static Vector load(const char* p) { return _mm512_loadu_si512(p); }
    TRANCHETTE_AVX512_FUNCTION static Vector lanes(__m128i table) {
        // (The unmasked form reads an undefined vector, which GCC 12 warns of.)
        return _mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(0xFFFF), table);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector splat(std::uint8_t byte) {
        return _mm512_set1_epi8(static_cast<char>(byte));
    }
    TRANCHETTE_AVX512_FUNCTION static Vector shuffle(Vector table, Vector index) {
        return _mm512_shuffle_epi8(table, index);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector and_(Vector a, Vector b) {
        return _mm512_and_si512(a, b);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector or_(Vector a, Vector b) {
        return _mm512_or_si512(a, b);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector xor_(Vector a, Vector b) {
        return _mm512_xor_si512(a, b);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector subs(Vector a, Vector b) {
        return _mm512_subs_epu8(a, b);
    }
    TRANCHETTE_AVX512_FUNCTION static Vector shift_right_4(Vector a) {
        return _mm512_srli_epi16(a, 4);
    }
    template <int n>
    TRANCHETTE_AVX512_FUNCTION static Vector before(Vector input, Vector previous) {
        // Lane i of `straddle` is lane i - 1 of `input`, lane 0 the last lane of `previous`.
        const __m512i lanes_before = _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13);
        const __m512i straddle = _mm512_permutex2var_epi64(previous, lanes_before, input);
        return _mm512_alignr_epi8(input, straddle, 16 - n);
    }
    TRANCHETTE_AVX512_FUNCTION static bool is_ascii(Vector a) {
        return _mm512_movepi8_mask(a) == 0;
    }
    TRANCHETTE_AVX512_FUNCTION static bool is_zero(Vector a) {
        return _mm512_test_epi8_mask(a, a) == 0;
    }
};

// The templates below pass vectors, which the ABI of a function built without AVX would pass
// differently; but they are always inlined into the functions built for each instruction set,
// so no vector crosses a call. (GCC checks at the end of the file, where templates are
// instantiated, so the warning stays off from here on.)
#pragma GCC diagnostic ignored "-Wpsabi"

template <typename Ops>
[[gnu::always_inline]] inline typename Ops::Vector high_nibbles(typename Ops::Vector bytes) {
    return Ops::and_(Ops::shift_right_4(bytes), Ops::splat(0x0F));
}

// Flags of the errors found in `input`, given the vector of bytes before it.
template <typename Ops>
[[gnu::always_inline]] inline typename Ops::Vector errors_of(typename Ops::Vector input,
                                                             typename Ops::Vector previous) {
    using Vector = typename Ops::Vector;
    const Vector prev1 = Ops::template before<1>(input, previous);
    const Vector byte_1_high = Ops::shuffle(
        Ops::lanes(table(too_long, too_long, too_long, too_long, too_long, too_long, too_long,
                         too_long, two_conts, two_conts, two_conts, two_conts,
                         too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
                         too_short | too_large | too_large_1000 | overlong_4)),
        high_nibbles<Ops>(prev1));
    const Vector byte_1_low = Ops::shuffle(
        Ops::lanes(table(carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry,
                         carry, carry | too_large, carry | too_large | too_large_1000,
                         carry | too_large | too_large_1000, carry | too_large | too_large_1000,
                         carry | too_large | too_large_1000, carry | too_large | too_large_1000,
                         carry | too_large | too_large_1000, carry | too_large | too_large_1000,
                         carry | too_large | too_large_1000,
                         carry | too_large | too_large_1000 | surrogate,
                         carry | too_large | too_large_1000, carry | too_large | too_large_1000)),
        Ops::and_(prev1, Ops::splat(0x0F)));
    const Vector byte_2_high = Ops::shuffle(
        Ops::lanes(table(
            too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
            too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
            too_long | overlong_2 | two_conts | overlong_3 | too_large,
            too_long | overlong_2 | two_conts | surrogate | too_large,
            too_long | overlong_2 | two_conts | surrogate | too_large, too_short, too_short,
            too_short, too_short)),
        high_nibbles<Ops>(input));
    const Vector special = Ops::and_(Ops::and_(byte_1_high, byte_1_low), byte_2_high);
    // Third and fourth bytes of a sequence (two or three after a lead of 111_____ or 1111____)
    // must be continuations; special has two_conts (0x80) set exactly where two continuations
    // meet, so the two must agree.
    const Vector third =
        Ops::subs(Ops::template before<2>(input, previous), Ops::splat(0xE0 - 0x80));
    const Vector fourth =
        Ops::subs(Ops::template before<3>(input, previous), Ops::splat(0xF0 - 0x80));
    const Vector must_continue = Ops::and_(Ops::or_(third, fourth), Ops::splat(0x80));
    return Ops::xor_(must_continue, special);
}

// What checking carries from one vector to the next.
template <typename Ops> struct CheckState {
    typename Ops::Vector previous;
    typename Ops::Vector error;
    typename Ops::Vector previous_incomplete;
};

template <typename Ops>
[[gnu::always_inline]] inline void check_vector(CheckState<Ops>& state, typename Ops::Vector input,
                                                typename Ops::Vector limits) {
    if (Ops::is_ascii(input)) {
        // ASCII: only a sequence left open by the bytes before can be wrong.
        state.error = Ops::or_(state.error, state.previous_incomplete);
    } else {
        state.error = Ops::or_(state.error, errors_of<Ops>(input, state.previous));
        state.previous_incomplete = Ops::subs(input, limits);
    }
    state.previous = input;
}

template <typename Ops>
[[gnu::always_inline]] inline bool is_valid_utf8_with(const char* p, std::size_t size) {
    constexpr std::size_t width = Ops::width;
    const typename Ops::Vector limits =
        Ops::load(incomplete_limits.bytes + sizeof incomplete_limits.bytes - width);
    CheckState<Ops> state{Ops::splat(0), Ops::splat(0), Ops::splat(0)};
    std::size_t i = 0;
    for (; i + width <= size; i += width) {
        check_vector<Ops>(state, Ops::load(p + i), limits);
        if ((i & 1023) == 0 && !Ops::is_zero(state.error)) {
            return false;
        }
    }
    // The rest (fewer than `width` bytes, maybe none), padded with zeros: ASCII, so that a
    // sequence cut short by the end of the range shows as one followed by ASCII.
    char tail[width] = {};
    std::memcpy(tail, p + i, size - i);
    check_vector<Ops>(state, Ops::load(tail), limits);
    return Ops::is_zero(state.error);
}

} // namespace lookup

TRANCHETTE_AVX2_FUNCTION bool is_valid_utf8_avx2(const char* p, std::size_t size) {
    return lookup::is_valid_utf8_with<lookup::Avx2Ops>(p, size);
}

TRANCHETTE_AVX512_FUNCTION bool is_valid_utf8_avx512(const char* p, std::size_t size) {
    return lookup::is_valid_utf8_with<lookup::Avx512Ops>(p, size);
}

#endif

} // namespace

bool is_valid_utf8(const char* p, std::size_t size) {
#ifdef TRANCHETTE_AVX2
    if (has_avx512()) {
        return is_valid_utf8_avx512(p, size);
    }
    if (has_avx2()) {
        return is_valid_utf8_avx2(p, size);
    }
#endif
    return is_valid_utf8_portable(p, p + size);
}

bool ChunkedUtf8Check::check(const char* chunk, std::size_t size, std::size_t available) {
    std::size_t end = size;
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(chunk[size - back]);
        if (c < 0x80) {
            break;
        }
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            end = std::min(available, std::max(size, size - back + length));
            break;
        }
    }
    const std::size_t begin = std::min(checked_ahead_, size);
    checked_ahead_ = end - size;
    return begin >= end || is_valid_utf8(chunk + begin, end - begin);
}

} // namespace tranchette
