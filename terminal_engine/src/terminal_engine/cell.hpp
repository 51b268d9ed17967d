#pragma once
// Cells and rows of the grid: small plain values kept in contiguous rows so printing never allocates per character.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace terminal_engine {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour-table indices beyond the 256-colour palette.
namespace named {
inline constexpr std::uint16_t kForeground = 256;
inline constexpr std::uint16_t kBackground = 257;
inline constexpr std::uint16_t kCursor = 258;
inline constexpr std::uint16_t kDimBlack = 259;  // 259..266: dim variants of colours 0..7
inline constexpr std::uint16_t kBrightForeground = 267;
inline constexpr std::uint16_t kDimForeground = 268;
inline constexpr std::size_t kCount = 269;
}  // namespace named

// A cell colour: a named colour (colour-table index 0..268), a palette index (0..255) or a direct RGB value.
struct Color {
    enum class Kind : std::uint8_t { Named, Indexed, Spec };
    Kind kind = Kind::Named;
    std::uint8_t r = 0;  // Spec red; Indexed index
    std::uint8_t g = 0;  // Spec green; Named index low byte
    std::uint8_t b = 0;  // Spec blue; Named index high byte

    static constexpr Color make_named(std::uint16_t index) {
        return Color{Kind::Named, 0, static_cast<std::uint8_t>(index & 0xff), static_cast<std::uint8_t>(index >> 8)};
    }
    static constexpr Color make_indexed(std::uint8_t index) { return Color{Kind::Indexed, index, 0, 0}; }
    static constexpr Color make_rgb(Rgb rgb) { return Color{Kind::Spec, rgb.r, rgb.g, rgb.b}; }

    constexpr std::uint16_t named_index() const { return static_cast<std::uint16_t>(g | (b << 8)); }
    constexpr std::uint8_t palette_index() const { return r; }
    constexpr Rgb rgb() const { return Rgb{r, g, b}; }
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color kDefaultForeground = Color::make_named(named::kForeground);
inline constexpr Color kDefaultBackground = Color::make_named(named::kBackground);

// Cell flags. The wrap flag sits on the last cell of a line that continues on the next line.
namespace flag {
inline constexpr std::uint16_t kBold = 1u << 0;
inline constexpr std::uint16_t kDim = 1u << 1;
inline constexpr std::uint16_t kItalic = 1u << 2;
inline constexpr std::uint16_t kUnderline = 1u << 3;
inline constexpr std::uint16_t kDoubleUnderline = 1u << 4;
inline constexpr std::uint16_t kUndercurl = 1u << 5;
inline constexpr std::uint16_t kDottedUnderline = 1u << 6;
inline constexpr std::uint16_t kDashedUnderline = 1u << 7;
inline constexpr std::uint16_t kBlink = 1u << 8;
inline constexpr std::uint16_t kInverse = 1u << 9;
inline constexpr std::uint16_t kHidden = 1u << 10;
inline constexpr std::uint16_t kStrikeout = 1u << 11;
inline constexpr std::uint16_t kWideChar = 1u << 12;
inline constexpr std::uint16_t kWideCharSpacer = 1u << 13;
inline constexpr std::uint16_t kLeadingWideCharSpacer = 1u << 14;
inline constexpr std::uint16_t kWrapline = 1u << 15;

inline constexpr std::uint16_t kAllUnderlines =
    kUnderline | kDoubleUnderline | kUndercurl | kDottedUnderline | kDashedUnderline;
// Flags that belong to the pen (SGR state) rather than to the layout of a cell.
inline constexpr std::uint16_t kPenMask =
    kBold | kDim | kItalic | kAllUnderlines | kBlink | kInverse | kHidden | kStrikeout;
}  // namespace flag

// Decorations beyond the flags, in the bytes a cell has spare after them (a cell stays 16 bytes).
namespace decoration {
inline constexpr std::uint8_t kOverline = 1u << 0;
// The underline has a colour of its own (`Cell::underline_color`), not the text's.
inline constexpr std::uint8_t kUnderlineColor = 1u << 1;
}  // namespace decoration

struct Cell {
    char32_t ch = U' ';
    Color fg = kDefaultForeground;
    Color bg = kDefaultBackground;
    std::uint16_t flags = 0;
    std::uint8_t decorations = 0;
    // With `decoration::kUnderlineColor`: the underline's colour as an index of the 256-colour palette (a direct
    // colour is kept as its nearest entry there).
    std::uint8_t underline_color = 0;

    // The pen's look on this cell: its colours, flags (with `extra`) and decorations.
    void take_pen(const Cell& pen, std::uint16_t extra = 0) {
        fg = pen.fg;
        bg = pen.bg;
        flags = static_cast<std::uint16_t>(pen.flags | extra);
        decorations = pen.decorations;
        underline_color = pen.underline_color;
    }

    bool has(std::uint16_t f) const { return (flags & f) != 0; }
    // A cell that a clear would produce: nothing visible and nothing that reflow must keep.
    bool is_empty() const {
        return (ch == U' ' || ch == 0) && bg == kDefaultBackground &&
               (flags & ~(flag::kBold | flag::kDim | flag::kItalic | flag::kBlink | flag::kStrikeout)) == 0 &&
               (decorations & decoration::kOverline) == 0;
    }
    friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 16, "a cell's decorations live in its spare bytes");

// One line of cells. Zero-width characters (combining marks and the like) are rare, so they live beside the cells
// instead of inside every cell.
struct Row {
    std::vector<Cell> cells;
    std::vector<std::pair<std::uint16_t, std::u32string>> zero_width;  // (column, attached characters)

    Row() = default;
    Row(std::size_t columns, const Cell& blank) : cells(columns, blank) {}

    std::size_t size() const { return cells.size(); }
    Cell& operator[](std::size_t column) { return cells[column]; }
    const Cell& operator[](std::size_t column) const { return cells[column]; }

    bool wrapped() const { return !cells.empty() && cells.back().has(flag::kWrapline); }
    void set_wrapped(bool on) {
        if (cells.empty()) return;
        if (on)
            cells.back().flags |= flag::kWrapline;
        else
            cells.back().flags &= static_cast<std::uint16_t>(~flag::kWrapline);
    }

    // The zero-width characters attached to a column; empty when none.
    std::u32string_view zero_width_at(std::size_t column) const {
        for (const auto& [col, chars] : zero_width)
            if (col == column) return chars;
        return {};
    }
    void push_zero_width(std::size_t column, char32_t c) {
        for (auto& [col, chars] : zero_width)
            if (col == column) {
                if (chars.size() < kMaxZeroWidth) chars.push_back(c);
                return;
            }
        zero_width.emplace_back(static_cast<std::uint16_t>(column), std::u32string(1, c));
    }
    // Drops attached characters in [first, last).
    void drop_zero_width(std::size_t first, std::size_t last) {
        if (zero_width.empty()) return;
        std::erase_if(zero_width, [&](const auto& e) { return e.first >= first && e.first < last; });
    }

    void reset(std::size_t columns, const Cell& blank) {
        cells.assign(columns, blank);
        zero_width.clear();
    }
    bool is_clear() const {
        if (!zero_width.empty()) return false;
        for (const Cell& c : cells)
            if (!c.is_empty()) return false;
        return true;
    }

    // A cap on marks stacked on one cell, so a hostile stream cannot grow a row without bound.
    static constexpr std::size_t kMaxZeroWidth = 16;
};

}  // namespace terminal_engine
