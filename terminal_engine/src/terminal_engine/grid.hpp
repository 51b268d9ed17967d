#pragma once
// One screen's grid: its rows and history, its cursor and saved cursor, and how far the display is scrolled back.
// Lines are signed: 0 is the top line of the live screen, -1 the newest history line, screen_lines()-1 the bottom.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "terminal_engine/cell.hpp"
#include "terminal_engine/history.hpp"

namespace terminal_engine {

struct Point {
    std::int32_t line = 0;
    std::size_t column = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend std::strong_ordering operator<=>(const Point& a, const Point& b) {
        if (auto c = a.line <=> b.line; c != 0) return c;
        return a.column <=> b.column;
    }
};

enum class Charset : std::uint8_t { Ascii, DecSpecialGraphics };

struct Cursor {
    Point point;
    Cell pen;                       // colours and attributes applied to printed characters
    bool input_needs_wrap = false;  // the last column was written; the next character wraps first
    std::array<Charset, 4> charsets{};
    std::uint8_t active_charset = 0;
    bool origin_mode = false;  // saved and restored with the cursor
};

// A line of the grid as seen by readers walking history and screen (search, selection text).
struct GridLine {
    std::int32_t line;
    const Row& row;
    bool soft_wraps() const { return row.wrapped(); }
};

class Grid {
public:
    Grid() = default;
    Grid(std::size_t columns, std::size_t lines, std::size_t max_history);

    std::size_t columns() const { return columns_; }
    std::size_t screen_lines() const { return history_.screen_lines(); }
    std::size_t history_size() const { return history_.history_size(); }
    std::size_t total_lines() const { return history_.total_lines(); }
    std::size_t max_history() const { return history_.max_history(); }
    std::int32_t topmost_line() const { return -static_cast<std::int32_t>(history_size()); }
    std::int32_t bottommost_line() const { return static_cast<std::int32_t>(screen_lines()) - 1; }

    // A screen line, to change it (history lines are changed only through the edits below).
    Row& operator[](std::int32_t line) { return history_[line]; }
    // Any line; see `History` for how long a history line's reference holds.
    const Row& operator[](std::int32_t line) const { return std::as_const(history_)[line]; }
    GridLine line(std::int32_t line) const { return GridLine{line, std::as_const(history_)[line]}; }

    // The placeholder at the end of `line`, left there for a wide character that moved to the next line, stops being
    // one (that character was overwritten). `line` may be in history.
    void unmark_leading_spacer(std::int32_t line);

    std::size_t display_offset() const { return display_offset_; }
    // Sets the display offset, clamped to the history; returns whether it changed.
    bool set_display_offset(std::size_t offset);

    // Cell used by erases: blank with the pen's background.
    Cell blank_cell() const {
        Cell c;
        c.bg = cursor.pen.bg;
        return c;
    }

    // Moves lines [top, bottom) up by n. With top at 0 the lines leaving the screen go into history (when it has
    // any); the lines below the region stay put. Returns how many lines entered history.
    std::size_t scroll_up(std::size_t top, std::size_t bottom, std::size_t n, const Cell& blank);
    // Moves lines [top, bottom) down by n, blanking the lines that open at the top.
    void scroll_down(std::size_t top, std::size_t bottom, std::size_t n, const Cell& blank);

    void clear_history();
    void clear_screen(const Cell& blank);
    void clear_line(std::int32_t line, const Cell& blank);

    // Resizes the grid. With `reflow` soft-wrapped lines are re-wrapped to the new width (history included) and
    // the cursor stays on the character it was on; without it lines are cut or padded.
    void resize(bool reflow, std::size_t columns, std::size_t lines);

    Cursor cursor;
    Cursor saved_cursor;

private:
    void resize_plain(std::size_t columns, std::size_t lines);
    void reflow(std::size_t columns, std::size_t lines);

    History history_;
    std::size_t columns_ = 0;
    std::size_t display_offset_ = 0;
};

}  // namespace terminal_engine
