// Character widths: what Unicode says of some well-known characters, and the generated table against the rule it was
// generated from, for every code point.

#include "terminal_engine/char_width.hpp"

#include <gtest/gtest.h>

#include "char_width_rule.hpp"

namespace terminal_engine::testing {
namespace {

TEST(CharWidthTest, KnownCharacters) {
    struct Case {
        char32_t c;
        int width;
    };
    const Case cases[] = {
        {U'a', 1},     {0x00e9, 1},   {0x00ad, 1},  // soft hyphen, drawn as a hyphen
        {0x0301, 0},                                // combining acute accent
        {0x20dd, 0},                                // combining enclosing circle
        {0x200b, 0},   {0x200d, 0},                 // zero width space and joiner
        {0x1160, 0},   {0x11a8, 0},                 // Hangul medial vowel and final consonant
        {0xac00, 2},                                // Hangul syllable
        {0x4e2d, 2},   {0x3042, 2},   {0xff21, 2},  // CJK ideograph, hiragana, full-width A
        {0xff61, 1},                                // half-width katakana punctuation
        {0x1f600, 2},  {0x1f680, 2},                // emoji
        {0x20000, 2},  {0x3134a, 2},                // CJK extensions B and G
        {0xe0001, 0},  {0xe0100, 0},                // language tag, variation selector 17
        {0x10ffff, 1}, {0x110000, 1}, {0xffffffff, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(char_width(c.c), c.width) << std::hex << static_cast<std::uint32_t>(c.c);
}

// The table alone too: printing looks decoded characters up in it without the check for the first blocks.
TEST(CharWidthTest, TableAgreesWithTheRuleForEveryCodePoint) {
    for (char32_t c = 0; c <= 0x10ffff; ++c) {
        const int expected = generator::width_from_icu(c);
        if (char_width(c) != expected || char_width_of_code_point(c) != expected) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << ": " << char_width(c) << " and "
                          << char_width_of_code_point(c) << " from the table alone instead of " << expected;
            return;
        }
    }
}

}  // namespace
}  // namespace terminal_engine::testing
