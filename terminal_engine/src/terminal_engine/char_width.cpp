#include "terminal_engine/char_width.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace terminal_engine {
namespace {

int compute_width(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (c == 0) return 0;
    // Hangul medial vowels and final consonants join the preceding syllable block.
    if (c >= 0x1160 && c <= 0x11ff) return 0;
    if (c == 0x200b) return 0;
    const auto category = u_charType(cp);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
        // The soft hyphen is drawn as a hyphen.
        return c == 0xad ? 1 : 0;
    }
    const auto eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
    return 1;
}

// The Basic Multilingual Plane is looked up in a table built once, so printing never calls into ICU on the hot path.
struct BmpTable {
    std::array<std::uint8_t, 0x10000> width{};
    BmpTable() {
        for (char32_t c = 0; c < 0x10000; ++c) width[c] = static_cast<std::uint8_t>(compute_width(c));
    }
};

}  // namespace

int char_width(char32_t c) {
    if (c < 0x300) return 1;
    if (c < 0x10000) {
        static const BmpTable table;
        return table.width[c];
    }
    return compute_width(c);
}

}  // namespace terminal_engine
