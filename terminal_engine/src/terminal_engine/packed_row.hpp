#pragma once
// A row kept in history in a compact form. A row of full cells costs 16 bytes a column, most of it the same colours
// and attributes repeated; a history of thousands of rows is mostly such rows. Packed, a row is its characters as
// variable-length code points up to the last one that is not a space, its looks as runs of equal attributes, the
// cells with wide-character or wrap flags as a short list, and its zero-width characters: plain text takes about a
// byte a character. Unpacking gives back exactly the cells that were packed.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "terminal_engine/cell.hpp"

namespace terminal_engine {

class PackedRow {
public:
    PackedRow() = default;
    explicit PackedRow(const Row& row) { pack(row); }

    // Replaces the content with `row`'s, reusing the buffer when it is about the right size. Returns the column from
    // which every cell is the same as the last one, as packing found it (the row's width when it has no such end).
    std::size_t pack(const Row& row);
    // Writes the cells back into `out`, resized to the packed row's width.
    void unpack(Row& out) const;

    // The width of the packed row, read without unpacking it.
    std::size_t columns() const;
    // Bytes held on the heap for this row.
    std::size_t heap_bytes() const { return capacity_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace terminal_engine
