// The word-wide tricks of the 64-byte block scans, against the byte-at-a-time rules they stand
// for.
#include "split/src/scan/fast/block_classifier.h"
#include "split/src/simd/json_blocks.h"
#include "tests/split/instruction_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tranchette::tests {
namespace {

// Escaped non-backslash bytes of consecutive blocks, one byte at a time: a backslash that is
// not itself escaped escapes the byte after it.
std::vector<std::uint64_t> escapes_byte_by_byte(const std::vector<std::uint64_t>& blocks) {
    std::vector<std::uint64_t> result;
    bool escaped = false;
    for (const std::uint64_t backslash : blocks) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i) {
            const bool is_backslash = ((backslash >> i) & 1) != 0;
            if (escaped) {
                bits |= std::uint64_t{1} << i; // the first byte when carried, whatever it is
                escaped = false;
            } else {
                escaped = is_backslash;
            }
        }
        result.push_back(bits & ~(backslash & ~std::uint64_t{1}));
    }
    return result;
}

TEST(JsonBlocks, EscapedCharactersMatchTheByteByByteRule) {
    std::mt19937_64 random(99);
    std::vector<std::vector<std::uint64_t>> sequences = {
        {~std::uint64_t{0}, ~std::uint64_t{0}, 0},         // one run across blocks, even
        {~std::uint64_t{0} << 1, 1, 0},                    // 63 + 1: even
        {std::uint64_t{1} << 63, 0},                       // a lone backslash at the end
        {std::uint64_t{1} << 63, 1, 0},                    // escaped backslash first
        {0xAAAAAAAAAAAAAAAAull, 0x5555555555555555ull, 0}, // every other byte
        {0x6DB6DB6DB6DB6DB6ull, 0xC000000000000003ull, 0}, // runs of two
    };
    for (int n = 0; n < 2000; ++n) {
        std::vector<std::uint64_t> blocks;
        for (int k = 0; k < 4; ++k) {
            // Sparse, dense and nearly full blocks, so that runs of every length turn up.
            const std::uint64_t a = random(), b = random(), c = random();
            blocks.push_back(n % 3 == 0 ? a & b & c : n % 3 == 1 ? a & b : a | b);
        }
        sequences.push_back(blocks);
    }
    for (const auto& blocks : sequences) {
        const std::vector<std::uint64_t> expected = escapes_byte_by_byte(blocks);
        bool carry = false;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const bool carried = carry;
            const std::uint64_t got = escaped_characters(blocks[k], carry);
            // A carried first byte counts whatever it is; elsewhere no backslash is listed.
            const std::uint64_t first = carried ? 1 : 0;
            EXPECT_EQ(got & ~first, expected[k] & ~first) << "block " << k << " of " << blocks[0];
            EXPECT_EQ(got & first, first) << "block " << k << " of " << blocks[0];
        }
    }
}

TEST(JsonBlocks, PrefixXorMarksTheInsideOfStrings) {
    // Quotes at 2 and 6, and at 10 with no closing one in the block.
    const std::uint64_t quotes = (1u << 2) | (1u << 6) | (1u << 10);
    const std::uint64_t inside = prefix_xor(quotes);
    EXPECT_EQ(inside & 0x7FF, std::uint64_t{0b100'0011'1100});
    EXPECT_EQ(inside >> 63, 1u); // still inside at the end

    // Every way of computing it gives the parity of the bits up to each one.
    std::mt19937_64 random(11);
    for (int n = 0; n < 2000; ++n) {
        const std::uint64_t bits = n == 0 ? ~std::uint64_t{0} : random() & random();
        std::uint64_t expected = 0;
        for (int i = 0, parity = 0; i < 64; ++i) {
            parity ^= static_cast<int>((bits >> i) & 1);
            expected |= static_cast<std::uint64_t>(parity) << i;
        }
        ASSERT_EQ(prefix_xor(bits), expected) << bits;
#ifdef TRANCHETTE_AVX2
        if (has_avx2()) {
            ASSERT_EQ(prefix_xor_clmul(bits), expected) << bits;
        }
#endif
    }
}

// The classes of a block's bytes, one byte at a time.
BlockMasks masks_byte_by_byte(const unsigned char* p) {
    BlockMasks masks;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        const unsigned char c = p[i];
        masks.quote |= c == '"' ? bit : 0;
        masks.backslash |= c == '\\' ? bit : 0;
        masks.white |= (c == ' ' || c == '\n' || c == '\r' || c == '\t') ? bit : 0;
        masks.structural |=
            (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':') ? bit : 0;
        masks.colon |= c == ':' ? bit : 0;
        masks.space |= c == ' ' ? bit : 0;
    }
    return masks;
}

TEST(JsonBlocks, EveryClassifierFindsTheSameBytes) {
    // Any byte at all, and blocks of the bytes that matter with their look-alikes: the same low
    // or high four bits, the other case, and bytes of 0x80 and above.
    using namespace std::string_view_literals;
    const std::string_view near = "\"\\ \n\r\t{}[],:;<=>|\x0b\x0c\x1a\x1b\x1d\x2a\x3b\x5b\x7b"
                                  "\x7d\x8a\x9d\xa0\xab\xac\xba\xbc\xdb\xdd\xfb\xfd\xff\x00"
                                  "az"sv;
    std::mt19937_64 random(7);
    for (int n = 0; n < 4000; ++n) {
        unsigned char block[64];
        for (unsigned char& c : block) {
            c = n % 2 == 0 ? static_cast<unsigned char>(random())
                           : static_cast<unsigned char>(near[random() % near.size()]);
        }
        const BlockMasks expected = masks_byte_by_byte(block);
        const auto check = [&](const BlockMasks& got, const char* name) {
            EXPECT_EQ(got.quote, expected.quote) << name << ", block " << n;
            EXPECT_EQ(got.backslash, expected.backslash) << name << ", block " << n;
            EXPECT_EQ(got.white, expected.white) << name << ", block " << n;
            EXPECT_EQ(got.structural, expected.structural) << name << ", block " << n;
            EXPECT_EQ(got.colon, expected.colon) << name << ", block " << n;
            EXPECT_EQ(got.space, expected.space) << name << ", block " << n;
        };
        check(classify_block(reinterpret_cast<const char*>(block)), "baseline");
#ifdef TRANCHETTE_AVX2
        if (has_avx2()) {
            check(classify_block_avx2(reinterpret_cast<const char*>(block)), "AVX2");
        }
        if (has_avx512()) {
            check(classify_block_avx512(reinterpret_cast<const char*>(block)), "AVX-512");
        }
#endif
        if (HasFailure()) {
            return;
        }
    }
}

// A block's positions are listed several at a time, some past the block's own: each count from
// 0 to 64 must list exactly its own, in order, whatever the list held before.
TEST(JsonBlocks, EveryCountOfPositionsInABlockIsListed) {
    std::string chunk;
    std::vector<std::uint32_t> expected;
    for (std::size_t count = 0; count <= 64; ++count) {
        std::string block(64, ' ');
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = i % 2 == 0 ? '0' : ','; // a number's first byte or a comma: each listed
            expected.push_back(static_cast<std::uint32_t>(chunk.size() + i));
        }
        chunk += block;
    }
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        auto positions = std::make_unique<std::uint32_t[]>(chunk_positions_capacity);
        std::fill_n(positions.get(), chunk_positions_capacity, 0xEEEEEEEE); // none of them
        BlockClassifier classifier;
        std::size_t listed = 0;
        ASSERT_TRUE(
            classifier.classify(chunk.data(), chunk.size(), chunk.size(), positions.get(), listed))
            << name_of(set);
        EXPECT_EQ(std::vector<std::uint32_t>(positions.get(), positions.get() + listed), expected)
            << name_of(set);
    }
}

} // namespace
} // namespace tranchette::tests
