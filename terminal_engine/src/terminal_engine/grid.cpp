/*
 * Scrolls, clears and resizes a screen by moving whole rows inside `history_`, which owns their
 * storage; the width, the cursors and the scrollback offset are kept beside it. Scrolling swaps
 * rows instead of copying cells, then blanks those that come round. A resize without reflow takes
 * all rows out, fits them and hands them back through `assign`. The offset may not exceed the
 * history size, so whatever shrinks the history must lower it too.
 */
#include "terminal_engine/grid.hpp"

#include <algorithm>

namespace terminal_engine {

Grid::Grid(std::size_t columns, std::size_t lines, std::size_t max_history)
    : history_(lines, columns, max_history, Cell{}), columns_(columns) {}

bool Grid::set_display_offset(std::size_t offset) {
    offset = std::min(offset, history_size());
    if (offset == display_offset_) return false;
    display_offset_ = offset;
    // At offset 0 the view shows screen lines only, so the unpacked history rows are no longer
    // needed.
    if (offset == 0) history_.release_cache();
    return true;
}

void Grid::unmark_leading_spacer(std::int32_t line) {
    // The const overload is needed here: the other one asserts a screen line. Checking first also
    // spares a history line being repacked for nothing.
    const Row& row = std::as_const(*this)[line];
    if (row.size() == 0 || !row.cells.back().has(flag::kLeadingWideCharSpacer)) return;
    history_.edit(line,
                  [](Row& r) { r.cells.back().flags &= static_cast<std::uint16_t>(~flag::kLeadingWideCharSpacer); });
}

std::size_t Grid::scroll_up(std::size_t top, std::size_t bottom, std::size_t n, const Cell& blank) {
    bottom = std::min(bottom, screen_lines());
    if (top >= bottom || n == 0) return 0;
    n = std::min(n, bottom - top);
    const auto b = static_cast<std::int32_t>(bottom);
    const auto lines = static_cast<std::int32_t>(screen_lines());
    std::size_t pushed = 0;
    if (top == 0 && max_history() > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            history_.push_top_into_history(columns_, blank);
            // The whole screen moved up; put the lines under the region back where they were.
            for (std::int32_t line = lines - 1; line > b - 1; --line) history_.swap_lines(line, line - 1);
        }
        pushed = n;
        // A view scrolled back moves along with its text, until the history is full and its oldest
        // lines drop out.
        if (display_offset_ != 0) display_offset_ = std::min(display_offset_ + n, history_size());
        return pushed;
    }
    const auto t = static_cast<std::int32_t>(top);
    const auto shift = static_cast<std::int32_t>(n);
    for (std::int32_t line = t; line < b - shift; ++line) history_.swap_lines(line, line + shift);
    for (std::int32_t line = b - shift; line < b; ++line) history_[line].reset(columns_, blank);
    return pushed;
}

void Grid::scroll_down(std::size_t top, std::size_t bottom, std::size_t n, const Cell& blank) {
    bottom = std::min(bottom, screen_lines());
    if (top >= bottom || n == 0) return;
    n = std::min(n, bottom - top);
    const auto t = static_cast<std::int32_t>(top);
    const auto b = static_cast<std::int32_t>(bottom);
    const auto shift = static_cast<std::int32_t>(n);
    // Runs from the bottom up, so each line is moved before its place is taken; the rows pushed
    // out at the bottom end up at the top for blanking.
    for (std::int32_t line = b - 1; line >= t + shift; --line) history_.swap_lines(line, line - shift);
    for (std::int32_t line = t; line < t + shift; ++line) history_[line].reset(columns_, blank);
}

void Grid::clear_history() {
    history_.clear_history();
    display_offset_ = 0;
}

void Grid::clear_screen(const Cell& blank) {
    for (std::int32_t line = 0; line < static_cast<std::int32_t>(screen_lines()); ++line) clear_line(line, blank);
}

void Grid::clear_line(std::int32_t line, const Cell& blank) { history_[line].reset(columns_, blank); }

void Grid::resize(bool reflow_lines, std::size_t columns, std::size_t lines) {
    // At least one cell must remain: the clamps below subtract 1, and the screen ring divides by
    // its line count.
    columns = std::max<std::size_t>(columns, 1);
    lines = std::max<std::size_t>(lines, 1);
    if (columns == columns_ && lines == screen_lines()) return;
    if (reflow_lines && columns != columns_)
        reflow(columns, lines);
    else
        resize_plain(columns, lines);
    display_offset_ = std::min(display_offset_, history_size());
    auto clamp = [&](Cursor& c) {
        c.point.line = std::clamp<std::int32_t>(c.point.line, 0, static_cast<std::int32_t>(lines) - 1);
        c.point.column = std::min(c.point.column, columns - 1);
    };
    clamp(cursor);
    clamp(saved_cursor);
}

namespace {
// Cuts or pads a row to `columns`, keeping a wide character only when both halves still fit. A width change without
// reflow makes the soft-wrap flags meaningless, so they are dropped.
void fit_row(Row& row, std::size_t columns) {
    // A change of height alone leaves the wrap flags intact.
    if (row.size() == columns) return;
    row.set_wrapped(false);
    if (row.size() > columns) {
        row.cells.resize(columns);
        row.drop_zero_width(columns, 0x10000);
        Cell& last = row.cells.back();
        if (last.has(flag::kWideChar) || last.has(flag::kLeadingWideCharSpacer)) last = Cell{};
    } else {
        row.cells.resize(columns, Cell{});
    }
}
}  // namespace

void Grid::resize_plain(std::size_t columns, std::size_t lines) {
    // Read before `take_screen`, which empties the screen.
    const std::size_t old_lines = screen_lines();
    std::vector<PackedRow> history = history_.take_history();
    std::vector<Row> screen = history_.take_screen();
    Row row;
    for (PackedRow& packed : history) {
        if (packed.columns() == columns) continue;
        packed.unpack(row);
        fit_row(row, columns);
        packed.pack(row);
    }
    for (Row& r : screen) fit_row(r, columns);
    auto shift_cursors = [&](std::int64_t delta) {
        // The saved cursor may sit on a line that leaves the screen, so it stops at 0.
        for (Cursor* c : {&cursor, &saved_cursor})
            c->point.line = static_cast<std::int32_t>(std::max<std::int64_t>(0, c->point.line + delta));
    };
    if (lines < old_lines) {
        // Keep the cursor on screen: drop the lines below it first, then move the top lines into history.
        const std::size_t excess = old_lines - lines;
        // Going from 24 to 20 lines with the cursor on 21, two lines lie below it and are dropped;
        // two more go from the top into history and the cursor lands on 19.
        const std::size_t below = old_lines - 1 - static_cast<std::size_t>(cursor.point.line);
        const std::size_t drop_bottom = std::min(excess, below);
        screen.resize(screen.size() - drop_bottom);
        const std::size_t to_history = excess - drop_bottom;
        for (std::size_t i = 0; i < to_history; ++i) history.emplace_back(screen[i]);
        screen.erase(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(to_history));
        shift_cursors(-static_cast<std::int64_t>(to_history));
    } else if (lines > old_lines) {
        // Bring history back onto the screen before adding blank lines.
        const std::size_t added = lines - old_lines;
        // Going from 24 to 30 lines with 4 in history, all 4 return, the cursors move down 4 and 2
        // blank lines follow.
        const std::size_t pulled = std::min(added, history.size());
        std::vector<Row> back(pulled);
        for (std::size_t i = 0; i < pulled; ++i) history[history.size() - pulled + i].unpack(back[i]);
        history.resize(history.size() - pulled);
        screen.insert(screen.begin(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        shift_cursors(static_cast<std::int64_t>(pulled));
        screen.insert(screen.end(), added - pulled, Row(columns, Cell{}));
    }
    // `assign` does not enforce the limit, and a full ring only replaces lines, so an excess would
    // stay.
    if (history.size() > max_history()) {
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - max_history()));
    }
    columns_ = columns;
    history_.assign(std::move(history), std::move(screen));
}

}  // namespace terminal_engine
