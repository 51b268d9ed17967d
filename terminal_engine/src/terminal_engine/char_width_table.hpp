#pragma once
// The width of every code point (0, 1 or 2 cells), generated from ICU at build time so that printing never calls into
// ICU. Two stages: `block_index` gives each block of 256 code points its row in `packed_blocks`, where a code point
// takes two bits (four to a byte, the lowest bits first); blocks of the same widths share one row.

#include <cstddef>
#include <cstdint>

namespace terminal_engine::width_table {

inline constexpr unsigned block_bits = 8;
inline constexpr char32_t code_point_end = 0x110000;
inline constexpr std::size_t block_count = code_point_end >> block_bits;
inline constexpr std::size_t packed_block_bytes = (std::size_t{1} << block_bits) / 4;

extern const std::uint8_t block_index[block_count];
extern const std::uint8_t packed_blocks[];

}  // namespace terminal_engine::width_table
