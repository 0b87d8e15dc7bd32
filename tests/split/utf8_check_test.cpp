// The UTF-8 check that runs many bytes at a time must say what the baseline says, reading one
// character at a time, on every instruction set and wherever in a block a character falls.
#include "split/src/scan/utf8_check.h"
#include "tests/split/instruction_sets.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tranchette::tests {
namespace {

// Byte values at the edges of every range the rules tell apart.
const std::vector<unsigned char> edge_bytes = {
    0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
    0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFF};

// Checks each text with every instruction set and expects the verdict of the baseline, which
// reads one character at a time as the exact scan does.
void expect_every_set_agrees(const std::vector<std::string>& texts) {
    std::vector<bool> expected;
    {
        const InstructionSetLimit limit(InstructionSet::baseline);
        for (const std::string& text : texts) {
            expected.push_back(is_valid_utf8(text.data(), text.size()));
        }
    }
    for (const InstructionSet set : instruction_sets_here()) {
        const InstructionSetLimit limit(set);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(is_valid_utf8(texts[k].data(), texts[k].size()), expected[k])
                << name_of(set) << ", text " << k << " of " << texts[k].size() << " bytes";
        }
    }
}

TEST(Utf8Check, EveryInstructionSetAgreesAtEveryPlaceInABlock) {
    // Every run of four edge bytes (one character or a broken one), after as many ASCII bytes as
    // put it anywhere in, or across, a block of 32 or 64, followed by ASCII or by the end.
    std::vector<std::string> texts;
    for (const unsigned char b1 : edge_bytes) {
        for (const unsigned char b2 : edge_bytes) {
            for (const unsigned char b3 : {0x41, 0x80, 0xBF, 0xC3}) {
                for (const unsigned char b4 : {0x00, 0x80, 0xBF}) {
                    const std::string piece{static_cast<char>(b1), static_cast<char>(b2),
                                            static_cast<char>(b3), static_cast<char>(b4)};
                    for (const std::size_t before : {0, 29, 30, 31, 60, 61, 62, 63, 64, 95}) {
                        texts.push_back(std::string(before, 'a') + piece);
                        texts.push_back(texts.back() + std::string(70, 'z'));
                    }
                }
            }
        }
    }
    expect_every_set_agrees(texts);
}

TEST(Utf8Check, EveryInstructionSetAgreesOnRandomText) {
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
    std::mt19937 random(20261216);
    std::vector<std::string> texts;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 3000;
        while (text.size() < length) {
            text += characters[random() % characters.size()];
        }
        for (int change = static_cast<int>(random() % 3); change > 0 && !text.empty(); --change) {
            text[random() % text.size()] =
                static_cast<char>(edge_bytes[random() % edge_bytes.size()]);
        }
        texts.push_back(std::move(text));
    }
    expect_every_set_agrees(texts);
}

} // namespace
} // namespace tranchette::tests
