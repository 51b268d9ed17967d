#pragma once
// A copy of the visible grid taken under the engine's lock, for painting without holding it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal_engine/cell.hpp"
#include "terminal_engine/term.hpp"

namespace quorvane_core::terminal {

struct TerminalCell {
    std::uint16_t column = 0;
    std::int32_t line = 0;  // viewport line, 0 at the top
    char32_t character = U' ';
    std::u32string zero_width;
    terminal_engine::Color foreground = terminal_engine::kDefaultForeground;
    terminal_engine::Color background = terminal_engine::kDefaultBackground;
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;  // any underline style
    // Which underline: none, single, double, curly, dotted, dashed.
    enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };
    Underline underline_style = Underline::None;
    bool overline = false;
    std::optional<terminal_engine::Color> underline_color;  // none: the text's colour
    bool inverse = false;
    bool hidden = false;
    bool strikeout = false;
    bool wide_char = false;
    bool wide_char_spacer = false;
    bool leading_wide_char_spacer = false;
};

struct TerminalSnapshotModes {
    bool alternate_screen = false;
    bool app_cursor = false;
    bool bracketed_paste = false;
    bool mouse_reporting = false;  // click, drag or motion
    bool sgr_mouse = false;
    bool utf8_mouse = false;
};

struct TerminalSnapshot {
    std::vector<TerminalCell> cells;  // row by row, left to right
    std::size_t cursor_column = 0;
    std::int32_t cursor_line = 0;   // viewport line
    std::uint8_t cursor_shape = 0;  // the engine's shape, 255 when the cursor is outside the viewport
    std::size_t columns = 0;
    std::size_t screen_lines = 0;
    std::size_t display_offset = 0;
    TerminalSnapshotModes modes;
};

// The caller holds the engine's lock.
TerminalSnapshot snapshot_from_term(const terminal_engine::Term& term);

// The copy of one engine cell shown on viewport line `line`; the caller holds the engine's lock.
TerminalCell snapshot_cell(const terminal_engine::Row& row, std::size_t column, std::int32_t line);

}  // namespace quorvane_core::terminal
