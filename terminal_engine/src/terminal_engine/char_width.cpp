/*
 * Finds how many cells a code point takes by unpacking two bits from a two-stage table; code
 * points below U+0300 or past Unicode's end skip the table and count as one.
 */
#include "terminal_engine/char_width.hpp"

#include "terminal_engine/char_width_table.hpp"

namespace terminal_engine {

int char_width(char32_t c) {
    if (c < 0x300) return 1;
    if (c >= width_table::code_point_end) return 1;
    constexpr char32_t within_mask = (char32_t{1} << width_table::block_bits) - 1;
    const std::size_t row = width_table::block_index[c >> width_table::block_bits];
    const std::size_t within = c & within_mask;
    const std::uint8_t packed = width_table::packed_blocks[row * width_table::packed_block_bytes + within / 4];
    // U+0301 is entry 1 of its block: byte 0, shifted right by 2.
    return (packed >> ((within % 4) * 2)) & 3;
}

}  // namespace terminal_engine
