#include "terminal_engine/packed_row.hpp"

#include <bit>
#include <cstring>
#include <vector>

namespace terminal_engine {
namespace {

// Flags that describe a cell's place in the layout rather than its look; they vary from cell to cell in a run of
// one look (a wide character and its spacer), so they are kept apart from the runs. They are the top four bits.
constexpr std::uint16_t kLayoutFlags =
    flag::kWideChar | flag::kWideCharSpacer | flag::kLeadingWideCharSpacer | flag::kWrapline;
constexpr int kLayoutShift = 12;
static_assert((kLayoutFlags >> kLayoutShift) == 0xf, "the layout flags are the top four bits");

// Bits of a run's first byte: which parts of its look differ from a default cell's and follow.
constexpr std::uint8_t kHasForeground = 1u << 0;
constexpr std::uint8_t kHasBackground = 1u << 1;
constexpr std::uint8_t kHasRest = 1u << 2;

// A cell as four words: its character, its two colours, and its flags with decorations and underline colour.
// Packing compares cells word by word, copied out with `memcpy` (which compiles to plain loads even unoptimised), since
// a history row is packed for every line that scrolls.
struct Words {
    std::uint32_t ch;
    std::uint32_t fg;
    std::uint32_t bg;
    std::uint32_t rest;
};
static_assert(sizeof(Words) == sizeof(Cell));

// The bits of `Words::rest` that hold the layout flags.
constexpr std::uint32_t kLayoutBits = [] {
    Cell c;
    c.ch = 0;
    c.fg = Color{};
    c.bg = Color{};
    c.flags = kLayoutFlags;
    return std::bit_cast<Words>(c).rest;
}();

// Unsigned LEB128: seven bits a byte, low bits first; ASCII takes one byte, any 32-bit value at most five.
std::uint8_t* put_varint(std::uint8_t* p, std::uint32_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    return p;
}

std::uint32_t get_varint(const std::uint8_t*& p) {
    std::uint32_t v = *p++;
    if (v < 0x80) return v;
    v &= 0x7f;
    for (int shift = 7;; shift += 7) {
        const std::uint32_t b = *p++;
        v |= (b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

std::uint8_t* put_color(std::uint8_t* p, const Color& c) {
    std::memcpy(p, &c, sizeof c);
    return p + sizeof c;
}

Color get_color(const std::uint8_t*& p) {
    Color c;
    std::memcpy(&c, p, sizeof c);
    p += sizeof c;
    return c;
}

std::uint8_t* put_run(std::uint8_t* p, std::size_t length, const Cell& look) {
    p = put_varint(p, static_cast<std::uint32_t>(length));
    std::uint8_t& mask = *p++;
    mask = 0;
    if (look.fg != kDefaultForeground) {
        mask |= kHasForeground;
        p = put_color(p, look.fg);
    }
    if (look.bg != kDefaultBackground) {
        mask |= kHasBackground;
        p = put_color(p, look.bg);
    }
    const auto flags = static_cast<std::uint16_t>(look.flags & ~kLayoutFlags);
    if (flags != 0 || look.decorations != 0 || look.underline_color != 0) {
        mask |= kHasRest;
        *p++ = static_cast<std::uint8_t>(flags & 0xff);
        *p++ = static_cast<std::uint8_t>(flags >> 8);
        *p++ = look.decorations;
        *p++ = look.underline_color;
    }
    return p;
}

// The most the runs, layout flags and zero-width characters of a row can take: every cell a run of its own with a
// full look and a layout entry.
std::size_t packed_bound(const Row& row) {
    std::size_t bound = row.size() * ((5 + 1 + 12) + (5 + 1)) + 1 + 5;
    for (const auto& [column, chars] : row.zero_width) bound += 5 + 5 + 5 * chars.size();
    return bound;
}

// How many cells from `from` up to `end` are bitwise the same as `model`; four at a time, as this runs over every
// blank of every row that scrolls.
std::size_t count_same(const Cell* cells, std::size_t from, std::size_t end, const Cell& model) {
    std::uint64_t same[2];
    std::memcpy(same, &model, sizeof same);
    std::size_t i = from;
    for (; i + 4 <= end; i += 4) {
        std::uint64_t next[8];
        std::memcpy(next, cells + i, sizeof next);
        if (((next[0] ^ same[0]) | (next[1] ^ same[1]) | (next[2] ^ same[0]) | (next[3] ^ same[1]) |
             (next[4] ^ same[0]) | (next[5] ^ same[1]) | (next[6] ^ same[0]) | (next[7] ^ same[1])) != 0)
            break;
    }
    for (; i < end; ++i) {
        std::uint64_t next[2];
        std::memcpy(next, cells + i, sizeof next);
        if (((next[0] ^ same[0]) | (next[1] ^ same[1])) != 0) break;
    }
    return i - from;
}

// The same, walking back from `end` towards `from`.
std::size_t count_same_before(const Cell* cells, std::size_t from, std::size_t end, const Cell& model) {
    std::uint64_t same[2];
    std::memcpy(same, &model, sizeof same);
    std::size_t i = end;
    for (; i >= from + 4; i -= 4) {
        std::uint64_t next[8];
        std::memcpy(next, cells + i - 4, sizeof next);
        if (((next[0] ^ same[0]) | (next[1] ^ same[1]) | (next[2] ^ same[0]) | (next[3] ^ same[1]) |
             (next[4] ^ same[0]) | (next[5] ^ same[1]) | (next[6] ^ same[0]) | (next[7] ^ same[1])) != 0)
            break;
    }
    for (; i > from; --i) {
        std::uint64_t next[2];
        std::memcpy(next, cells + i - 1, sizeof next);
        if (((next[0] ^ same[0]) | (next[1] ^ same[1])) != 0) break;
    }
    return end - i;
}

}  // namespace

std::size_t PackedRow::pack(const Row& row) {
    // Characters go to one part of the scratch buffer and runs to another, in a single pass over the cells (a
    // history row is packed for every line that scrolls, so the cells are read once).
    thread_local std::vector<std::uint8_t> scratch;
    const std::size_t columns = row.size();
    const std::size_t chars_bound = 5 * columns;
    const std::size_t bound = chars_bound + packed_bound(row);
    if (scratch.size() < bound) scratch.resize(bound);
    std::uint8_t* const chars = scratch.data();
    std::uint8_t* const rest = chars + chars_bound;
    std::uint8_t* cp = chars;
    std::uint8_t* p = rest;
    const Cell* const cells = row.cells.data();

    // The blanks at the end are most often one cell repeated: they are compared whole and make one run.
    std::size_t tail = columns;
    if (columns > 0 && cells[columns - 1].ch == U' ') {
        tail = columns - 1 - count_same_before(cells, 0, columns - 1, cells[columns - 1]);
    }

    std::uint32_t layout_seen = 0;
    std::size_t run_start = 0;
    Words look{};
    if (columns > 0) std::memcpy(&look, cells, sizeof look);
    look.rest &= ~kLayoutBits;
    for (std::size_t i = 0; i < tail; ++i) {
        Words w;
        std::memcpy(&w, cells + i, sizeof w);
        if (w.ch < 0x80)
            *cp++ = static_cast<std::uint8_t>(w.ch);
        else
            cp = put_varint(cp, w.ch);
        layout_seen |= w.rest;
        if (((w.fg ^ look.fg) | (w.bg ^ look.bg) | ((w.rest & ~kLayoutBits) ^ look.rest)) != 0) {
            p = put_run(p, i - run_start, cells[run_start]);
            run_start = i;
            look.fg = w.fg;
            look.bg = w.bg;
            look.rest = w.rest & ~kLayoutBits;
        }
        if (w.ch == U' ' && i + 1 < tail) {
            // Blanks repeated (before text, between columns of it) need no look comparison and are one byte each.
            const std::size_t same = count_same(cells, i + 1, tail, cells[i]);
            std::memset(cp, ' ', same);
            cp += same;
            i += same;
        }
    }
    // Characters up to the last one that is not a space: the spaces at the end are dropped. A space byte is a
    // character of its own when the byte before it ends a character (its top bit clear), not the last byte of a
    // longer code.
    std::size_t text = tail;
    auto text_bytes = static_cast<std::size_t>(cp - chars);
    while (text_bytes > 0 && chars[text_bytes - 1] == ' ' && (text_bytes == 1 || chars[text_bytes - 2] < 0x80)) {
        --text_bytes;
        --text;
    }
    if (tail < columns) {
        Words w;
        std::memcpy(&w, cells + tail, sizeof w);
        layout_seen |= w.rest;
        if (tail > 0 && (w.fg != look.fg || w.bg != look.bg || (w.rest & ~kLayoutBits) != look.rest)) {
            p = put_run(p, tail - run_start, cells[run_start]);
            run_start = tail;
        }
    }
    if (columns > 0) p = put_run(p, columns - run_start, cells[run_start]);

    // Cells with layout flags, as distances from the previous one (the first from column -1); a zero ends the list.
    if ((layout_seen & kLayoutBits) != 0) {
        std::size_t previous = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < columns; ++i) {
            const std::uint16_t layout = cells[i].flags & kLayoutFlags;
            if (layout == 0) continue;
            p = put_varint(p, static_cast<std::uint32_t>(i - previous));
            *p++ = static_cast<std::uint8_t>(layout >> kLayoutShift);
            previous = i;
        }
    }
    *p++ = 0;

    p = put_varint(p, static_cast<std::uint32_t>(row.zero_width.size()));
    for (const auto& [column, marks] : row.zero_width) {
        p = put_varint(p, column);
        p = put_varint(p, static_cast<std::uint32_t>(marks.size()));
        for (const char32_t c : marks) p = put_varint(p, static_cast<std::uint32_t>(c));
    }

    std::uint8_t header[10];
    std::uint8_t* h = put_varint(header, static_cast<std::uint32_t>(columns));
    h = put_varint(h, static_cast<std::uint32_t>(text));
    const auto header_size = static_cast<std::size_t>(h - header);
    const auto rest_size = static_cast<std::size_t>(p - rest);
    const auto size = static_cast<std::uint32_t>(header_size + text_bytes + rest_size);
    // The buffer of a dropped row is reused when it is not much larger than needed, so a full history packs without
    // allocating and a row's buffer never stays far above its content.
    if (!data_ || capacity_ < size || capacity_ > size + size / 2 + 32) {
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        capacity_ = size;
    }
    std::memcpy(data_.get(), header, header_size);
    std::memcpy(data_.get() + header_size, chars, text_bytes);
    std::memcpy(data_.get() + header_size + text_bytes, rest, rest_size);
    size_ = size;
    return tail;
}

std::size_t PackedRow::columns() const {
    if (!data_) return 0;
    const std::uint8_t* p = data_.get();
    return get_varint(p);
}

void PackedRow::unpack(Row& out) const {
    out.zero_width.clear();
    if (!data_) {
        out.cells.clear();
        return;
    }
    const std::uint8_t* p = data_.get();
    const std::size_t columns = get_varint(p);
    const std::size_t text = get_varint(p);
    out.cells.resize(columns);
    Cell* const cells = out.cells.data();
    for (std::size_t i = 0; i < text; ++i) {
        if (*p < 0x80)
            cells[i].ch = *p++;
        else
            cells[i].ch = static_cast<char32_t>(get_varint(p));
    }
    for (std::size_t i = text; i < columns; ++i) cells[i].ch = U' ';

    std::size_t column = 0;
    while (column < columns) {
        const std::size_t length = get_varint(p);
        const std::uint8_t mask = *p++;
        Cell look;
        look.fg = (mask & kHasForeground) != 0 ? get_color(p) : kDefaultForeground;
        look.bg = (mask & kHasBackground) != 0 ? get_color(p) : kDefaultBackground;
        if ((mask & kHasRest) != 0) {
            look.flags = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            look.decorations = p[2];
            look.underline_color = p[3];
            p += 4;
        }
        const std::size_t end = column + length;
        for (; column < end; ++column) {
            look.ch = cells[column].ch;
            cells[column] = look;
        }
    }

    column = static_cast<std::size_t>(-1);
    for (;;) {
        const std::size_t distance = get_varint(p);
        if (distance == 0) break;
        column += distance;
        cells[column].flags |= static_cast<std::uint16_t>(*p++ << kLayoutShift);
    }

    const std::size_t marks = get_varint(p);
    out.zero_width.reserve(marks);
    for (std::size_t m = 0; m < marks; ++m) {
        const auto mark_column = static_cast<std::uint16_t>(get_varint(p));
        const std::size_t length = get_varint(p);
        std::u32string chars(length, U'\0');
        for (std::size_t i = 0; i < length; ++i) chars[i] = static_cast<char32_t>(get_varint(p));
        out.zero_width.emplace_back(mark_column, std::move(chars));
    }
}

}  // namespace terminal_engine
