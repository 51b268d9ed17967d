/*
 * Copies what the terminal viewport shows into plain values. `snapshot_from_term` walks the
 * viewport rows, shifts each by the scroll offset to find its grid line, and has `snapshot_cell`
 * convert the cells one at a time. Cursor and mode flags are read in the same call, so they belong
 * to the same state as the cells.
 */
#include "quorvane_core/terminal/snapshot.hpp"

namespace quorvane_core::terminal {

using terminal_engine::TermMode;
namespace flag = terminal_engine::flag;

// `column` must lie inside `row`; the loop in `snapshot_from_term` keeps to that. `line` is only
// stored, not used to find the cell.
TerminalCell snapshot_cell(const terminal_engine::Row& row, std::size_t column, std::int32_t line) {
    const auto& cell = row[column];
    TerminalCell out;
    out.column = static_cast<std::uint16_t>(column);
    out.line = line;
    // A cell holding no character is given out as a space.
    out.character = cell.ch == 0 ? U' ' : cell.ch;
    out.zero_width = std::u32string(row.zero_width_at(column));
    out.foreground = cell.fg;
    out.background = cell.bg;
    out.bold = cell.has(flag::kBold);
    out.dim = cell.has(flag::kDim);
    out.italic = cell.has(flag::kItalic);
    out.underline = cell.has(flag::kAllUnderlines);
    using Underline = TerminalCell::Underline;
    // The first matching flag wins, so a cell with several underline flags gets one style, the
    // plain single line being tested last.
    out.underline_style = cell.has(flag::kDoubleUnderline)   ? Underline::Double
                          : cell.has(flag::kUndercurl)       ? Underline::Curly
                          : cell.has(flag::kDottedUnderline) ? Underline::Dotted
                          : cell.has(flag::kDashedUnderline) ? Underline::Dashed
                          : cell.has(flag::kUnderline)       ? Underline::Single
                                                             : Underline::None;
    out.overline = (cell.decorations & terminal_engine::decoration::kOverline) != 0;
    // Without this decoration bit the optional stays empty, which stands for the text's colour.
    if ((cell.decorations & terminal_engine::decoration::kUnderlineColor) != 0) {
        out.underline_color = terminal_engine::Color::make_indexed(cell.underline_color);
    }
    out.inverse = cell.has(flag::kInverse);
    out.hidden = cell.has(flag::kHidden);
    out.strikeout = cell.has(flag::kStrikeout);
    out.wide_char = cell.has(flag::kWideChar);
    out.wide_char_spacer = cell.has(flag::kWideCharSpacer);
    out.leading_wide_char_spacer = cell.has(flag::kLeadingWideCharSpacer);
    return out;
}

TerminalSnapshot snapshot_from_term(const terminal_engine::Term& term) {
    const auto& grid = term.grid();
    TerminalSnapshot snap;
    snap.columns = grid.columns();
    snap.screen_lines = grid.screen_lines();
    snap.display_offset = grid.display_offset();
    snap.cells.reserve(snap.columns * snap.screen_lines);
    const auto offset = static_cast<std::int32_t>(snap.display_offset);
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(snap.screen_lines); ++row) {
        const auto& line = grid[row - offset];
        // A row shorter than the grid adds fewer cells, so a cell's place follows from its own
        // `line` and `column`, not from its index in `cells`.
        for (std::size_t column = 0; column < line.size() && column < snap.columns; ++column)
            snap.cells.push_back(snapshot_cell(line, column, row));
    }
    snap.cursor_column = grid.cursor.point.column;
    snap.cursor_line = grid.cursor.point.line + offset;
    const bool visible = snap.cursor_line >= 0 && snap.cursor_line < static_cast<std::int32_t>(snap.screen_lines);
    snap.cursor_shape = visible ? static_cast<std::uint8_t>(term.cursor_style().shape) : 255;
    const auto mode = term.mode();
    snap.modes.alternate_screen = contains(mode, TermMode::AltScreen);
    snap.modes.app_cursor = contains(mode, TermMode::AppCursor);
    snap.modes.bracketed_paste = contains(mode, TermMode::BracketedPaste);
    // One mouse mode out of the mask is enough.
    snap.modes.mouse_reporting = (mode & terminal_engine::kMouseModes) != TermMode::None;
    snap.modes.sgr_mouse = contains(mode, TermMode::SgrMouse);
    snap.modes.utf8_mouse = contains(mode, TermMode::Utf8Mouse);
    return snap;
}

}  // namespace quorvane_core::terminal
