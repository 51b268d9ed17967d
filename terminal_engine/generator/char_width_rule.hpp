#pragma once
// The display width of a code point from ICU's character properties: the rule the engine's width table is generated
// from at build time (char_width_table_generator) and checked against by the engine's tests.

#include <unicode/uchar.h>

namespace terminal_engine::generator {

inline int width_from_icu(char32_t c) {
    // Below U+0300 every character is one cell wide (controls never reach the grid; the soft hyphen is drawn).
    if (c < 0x300 || c > 0x10ffff) return 1;
    // Hangul medial vowels and final consonants join the preceding syllable block.
    if (c >= 0x1160 && c <= 0x11ff) return 0;
    if (c == 0x200b) return 0;
    const auto cp = static_cast<UChar32>(c);
    const auto category = u_charType(cp);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    const auto east_asian_width = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    if (east_asian_width == U_EA_WIDE || east_asian_width == U_EA_FULLWIDTH) return 2;
    return 1;
}

}  // namespace terminal_engine::generator
