#pragma once
// What the grid draws of one visible cell, the rows of them the view keeps between frames, and what changed in
// them since the last frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ui_framework/scene/color.hpp"

namespace terminal_ui::grid {

struct CellRenderInfo {
    std::size_t column = 0;
    std::size_t row = 0;  // viewport row, 0 at the top
    ui::Hsla foreground;
    ui::Hsla background;
    char32_t character = U' ';        // attached zero-width characters are not carried
    bool default_background = false;  // the terminal's default background (after inverse)
    bool bold = false;
    bool italic = false;
    // Lines drawn with the text: its underline (in `decoration_color`), strike-through and overline (in the
    // text's colour).
    enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };
    Underline underline = Underline::None;
    bool strikethrough = false;
    bool overline = false;
    ui::Hsla decoration_color;
    bool draw_glyph = false;  // false for hidden cells and for the right halves of wide characters
    bool selected = false;
    bool current_match = false;
    bool other_match = false;  // only when not inside the current match
    friend bool operator==(const CellRenderInfo&, const CellRenderInfo&) = default;
};

// One row per viewport row, one cell per column. Rows are shared between frames and copied only when a cell of a
// row still held by an earlier frame changes.
using RenderRow = std::vector<CellRenderInfo>;
using RenderRows = std::vector<std::shared_ptr<RenderRow>>;
using SharedRenderRows = std::shared_ptr<const RenderRows>;

// Damaged cells of one row, both columns inclusive.
struct DamageSpan {
    std::size_t row = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const DamageSpan&, const DamageSpan&) = default;
};

// What the grid must rebuild this frame: nothing, every row, or the listed spans (sorted, merged per row).
struct TerminalGridPaintDamage {
    enum class Kind : std::uint8_t { None, Full, Spans };
    Kind kind = Kind::None;
    std::shared_ptr<const std::vector<DamageSpan>> spans;  // set for `Spans` only

    static TerminalGridPaintDamage none() { return {}; }
    static TerminalGridPaintDamage full() { return {Kind::Full, nullptr}; }
};

// The paint damage of these engine spans: those of rows below `rows`, sorted by (row, first, last), with spans of
// one row joined where they touch or overlap; `None` when no span remains.
TerminalGridPaintDamage paint_damage_from_spans(std::span<const DamageSpan> spans, std::size_t rows);

}  // namespace terminal_ui::grid
