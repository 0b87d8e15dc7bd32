// The UTF-8 check that runs many bytes at a time must say what the byte-by-byte reading says, on
// every instruction set, wherever in a block a character falls.
#include "instruction_sets.h"
#include "json_text.h"
#include "utf8_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// The byte-by-byte reading: a sequence of complete characters, each of the length
// utf8_sequence_length gives.
bool valid_byte_by_byte(const std::string& text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8_sequence_length(p, end);
        if (length == 0) {
            return false;
        }
        p += length;
    }
    return true;
}

// Byte values at the edges of every range the rules tell apart.
const std::vector<unsigned char> edge_bytes = {
    0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
    0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};

void expect_agreement(const std::string& text, const std::string& label) {
    EXPECT_EQ(is_valid_utf8(text.data(), text.size()), valid_byte_by_byte(text)) << label;
}

TEST(Utf8Check, AgreesWithTheByteByByteReadingAtEveryPlaceInABlock) {
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        // Every run of up to four edge bytes (one character or a broken one), after any number of
        // ASCII bytes that puts it anywhere in, or across, a block of 64, followed by ASCII or by
        // the end of the text.
        for (const unsigned char b1 : edge_bytes) {
            for (const unsigned char b2 : edge_bytes) {
                for (const unsigned char b3 : {0x41, 0x80, 0xBF, 0xC3}) {
                    for (const unsigned char b4 : {0x00, 0x80, 0xBF}) {
                        const std::string piece{static_cast<char>(b1), static_cast<char>(b2),
                                                static_cast<char>(b3), static_cast<char>(b4)};
                        for (const std::size_t before : {0, 29, 30, 31, 60, 61, 62, 63, 64, 95}) {
                            const std::string text = std::string(before, 'a') + piece;
                            expect_agreement(text, name_of(set) + " at " + std::to_string(before));
                            expect_agreement(text + std::string(70, 'z'),
                                             name_of(set) + " at " + std::to_string(before) +
                                                 ", then ASCII");
                        }
                    }
                }
            }
        }
    }
}

TEST(Utf8Check, AgreesWithTheByteByByteReadingOnRandomText) {
    // Valid characters of every length, with a few bytes changed: long texts, so that faults
    // come after many blocks checked in one go.
    const std::vector<std::string> characters = {"a",
                                                 "\xC3\xA9",
                                                 "\xE2\x82\xAC",
                                                 "\xED\x9F\xBF",
                                                 "\xEF\xBF\xBD",
                                                 "\xF0\x9F\x98\x80",
                                                 "\xF4\x8F\xBF\xBF",
                                                 "\n"};
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        std::mt19937 random(20261216);
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const std::size_t length = random() % 3000;
            while (text.size() < length) {
                text += characters[random() % characters.size()];
            }
            for (int change = static_cast<int>(random() % 3); change > 0 && !text.empty();
                 --change) {
                text[random() % text.size()] =
                    static_cast<char>(edge_bytes[random() % edge_bytes.size()]);
            }
            expect_agreement(text, name_of(set) + ", round " + std::to_string(round));
        }
    }
}

} // namespace
} // namespace tranchette::tests
