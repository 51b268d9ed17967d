#pragma once
// Display width of a character in cells: 0 for marks that attach to the previous character, 2 for East Asian wide
// and full-width characters (emoji included), 1 otherwise.

#include "terminal_engine/char_width_table.hpp"

namespace terminal_engine {

// The width of a code point below U+110000, as every decoded character is: two loads from the width table and no
// branch, so printing looks widths up inline. The table gives every code point below U+0300 one cell.
inline int char_width_of_code_point(char32_t c) {
    constexpr char32_t within_mask = (char32_t{1} << width_table::block_bits) - 1;
    const std::size_t row = width_table::block_index[c >> width_table::block_bits];
    const std::size_t within = c & within_mask;
    const std::uint8_t packed = width_table::packed_blocks[row * width_table::packed_block_bytes + within / 4];
    return (packed >> ((within % 4) * 2)) & 3;
}

inline int char_width(char32_t c) {
    if (c < 0x300) return 1;
    if (c >= width_table::code_point_end) return 1;
    return char_width_of_code_point(c);
}

}  // namespace terminal_engine
