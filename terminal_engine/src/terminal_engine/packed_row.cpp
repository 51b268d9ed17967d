#include "terminal_engine/packed_row.hpp"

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

// A cell's look: its colours and the flags and decorations that are not layout.
struct Look {
    Color fg;
    Color bg;
    std::uint16_t flags = 0;
    std::uint8_t decorations = 0;
    std::uint8_t underline_color = 0;
    friend bool operator==(const Look&, const Look&) = default;
};

Look look_of(const Cell& c) {
    return Look{c.fg, c.bg, static_cast<std::uint16_t>(c.flags & ~kLayoutFlags), c.decorations, c.underline_color};
}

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

std::uint8_t* put_run(std::uint8_t* p, std::size_t length, const Look& look) {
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
    if (look.flags != 0 || look.decorations != 0 || look.underline_color != 0) {
        mask |= kHasRest;
        *p++ = static_cast<std::uint8_t>(look.flags & 0xff);
        *p++ = static_cast<std::uint8_t>(look.flags >> 8);
        *p++ = look.decorations;
        *p++ = look.underline_color;
    }
    return p;
}

// The most a row of `columns` cells can take: every cell a five-byte character, a run of its own with a full look
// and a layout entry; then the zero-width characters.
std::size_t packed_bound(const Row& row) {
    std::size_t bound = 3 * 5 + row.size() * (5 + (5 + 1 + 12) + (5 + 1)) + 1;
    for (const auto& [column, chars] : row.zero_width) bound += 5 + 5 + 5 * chars.size();
    return bound;
}

}  // namespace

void PackedRow::pack(const Row& row) {
    thread_local std::vector<std::uint8_t> scratch;
    const std::size_t bound = packed_bound(row);
    if (scratch.size() < bound) scratch.resize(bound);
    std::uint8_t* const start = scratch.data();
    std::uint8_t* p = start;
    const Cell* const cells = row.cells.data();
    const std::size_t columns = row.size();

    // Characters up to the last one that is not a space; the rest are spaces.
    std::size_t text = columns;
    while (text > 0 && cells[text - 1].ch == U' ') --text;
    p = put_varint(p, static_cast<std::uint32_t>(columns));
    p = put_varint(p, static_cast<std::uint32_t>(text));
    for (std::size_t i = 0; i < text; ++i) p = put_varint(p, static_cast<std::uint32_t>(cells[i].ch));

    // Runs of one look over all columns.
    std::size_t run_start = 0;
    while (run_start < columns) {
        const Look look = look_of(cells[run_start]);
        std::size_t end = run_start + 1;
        while (end < columns && look_of(cells[end]) == look) ++end;
        p = put_run(p, end - run_start, look);
        run_start = end;
    }

    // Cells with layout flags, as distances from the previous one (the first from column -1); a zero ends the list.
    std::size_t previous = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < columns; ++i) {
        const std::uint16_t layout = cells[i].flags & kLayoutFlags;
        if (layout == 0) continue;
        p = put_varint(p, static_cast<std::uint32_t>(i - previous));
        *p++ = static_cast<std::uint8_t>(layout >> kLayoutShift);
        previous = i;
    }
    *p++ = 0;

    p = put_varint(p, static_cast<std::uint32_t>(row.zero_width.size()));
    for (const auto& [column, chars] : row.zero_width) {
        p = put_varint(p, column);
        p = put_varint(p, static_cast<std::uint32_t>(chars.size()));
        for (const char32_t c : chars) p = put_varint(p, static_cast<std::uint32_t>(c));
    }

    const auto size = static_cast<std::uint32_t>(p - start);
    // The buffer of a dropped row is reused when it is not much larger than needed, so a full history packs without
    // allocating and a row's buffer never stays far above its content.
    if (!data_ || capacity_ < size || capacity_ > size + size / 2 + 32) {
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        capacity_ = size;
    }
    std::memcpy(data_.get(), start, size);
    size_ = size;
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
    for (std::size_t i = 0; i < text; ++i) cells[i].ch = static_cast<char32_t>(get_varint(p));
    for (std::size_t i = text; i < columns; ++i) cells[i].ch = U' ';

    std::size_t column = 0;
    while (column < columns) {
        const std::size_t length = get_varint(p);
        const std::uint8_t mask = *p++;
        const Color fg = (mask & kHasForeground) != 0 ? get_color(p) : kDefaultForeground;
        const Color bg = (mask & kHasBackground) != 0 ? get_color(p) : kDefaultBackground;
        std::uint16_t flags = 0;
        std::uint8_t decorations = 0;
        std::uint8_t underline_color = 0;
        if ((mask & kHasRest) != 0) {
            flags = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            decorations = p[2];
            underline_color = p[3];
            p += 4;
        }
        const std::size_t end = column + length;
        for (; column < end; ++column) {
            Cell& c = cells[column];
            c.fg = fg;
            c.bg = bg;
            c.flags = flags;
            c.decorations = decorations;
            c.underline_color = underline_color;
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
