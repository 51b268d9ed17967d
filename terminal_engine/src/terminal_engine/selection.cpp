/*
 * Works out which cells a pointer selection covers and keeps its two anchors on the same text
 * while lines scroll. `rotate` edits `start` and `end` in place; `to_range` works on sorted
 * copies, clamps them to the grid, and then either trims half-covered cells (`Simple`, `Block`) or
 * widens the range with the search functions (`Semantic`, `Lines`). The searches walk cell by cell
 * and follow the wrapped flag from row to row, so a word or line broken by a soft wrap is found
 * whole. Lines count from the top of the screen, with history at negative numbers.
 */
#include "terminal_engine/selection.hpp"

#include <algorithm>
#include <utility>

namespace terminal_engine {

bool Selection::is_empty() const {
    switch (type) {
        case SelectionType::Simple: {
            Anchor a = start;
            Anchor b = end;
            if (a.point > b.point) std::swap(a, b);
            // Empty when nothing lies between the anchors: the same spot, or the touching halves of two adjacent cells.
            return a == b || (a.side == Side::Right && b.side == Side::Left && a.point.line == b.point.line &&
                              a.point.column + 1 == b.point.column);
        }
        // A block is empty when it has no width, whatever its height: with the anchors on the
        // right half of column 4 and the left half of column 5, nothing lies between them even if
        // they are ten lines apart.
        case SelectionType::Block:
            return (start.point.column == end.point.column && start.side == end.side) ||
                   (start.point.column + 1 == end.point.column && start.side == Side::Right &&
                    end.side == Side::Left) ||
                   (end.point.column + 1 == start.point.column && start.side == Side::Left && end.side == Side::Right);
        // These widen to at least the cell under the pointer, so a plain click already selects
        // something.
        case SelectionType::Semantic:
        case SelectionType::Lines:
            return false;
    }
    return false;
}

// Works through pointers to the two members, so the anchors move in place and `start` stays where
// the drag began even when it lies below `end`.
bool Selection::rotate(const Grid& grid, std::int32_t top, std::int32_t bottom, std::int32_t delta) {
    const std::int32_t bottommost = grid.bottommost_line();
    const auto last_column = grid.columns() - 1;
    Anchor* first = &start;
    Anchor* last = &end;
    if (first->point > last->point) std::swap(first, last);

    // With `top` at 0 the first test also admits negative lines, so anchors already in history
    // keep moving: line -3 becomes -4 when one line scrolls up.
    if ((first->point.line >= top || top == 0) && first->point.line < bottom) {
        first->point.line = std::min(first->point.line - delta, bottommost);
        // The selection scrolled out of the bottom of its region.
        if (first->point.line >= bottom && last->point.line < bottom) return false;
        if (first->point.line < top && top != 0) {
            if (type != SelectionType::Block) {
                first->point.column = 0;
                first->side = Side::Left;
            }
            first->point.line = top;
        }
    }
    if ((last->point.line >= top || top == 0) && last->point.line < bottom) {
        last->point.line = std::min(last->point.line - delta, bottommost);
        // The upper anchor may just have been clamped to `top`, so a lower anchor that ends above
        // it means that all the selected text left the region.
        if (last->point.line < first->point.line) return false;
        if (last->point.line >= bottom) {
            if (type != SelectionType::Block) {
                last->point.column = last_column;
                last->side = Side::Right;
            }
            last->point.line = bottom - 1;
        }
    }
    return true;
}

namespace {

// A character that ends a word: not a letter or digit, not one of the extra word characters and not beyond ASCII
// (where letters of every script and wide characters are), except the box-drawing lines and the spaces there.
bool is_separator(const Cell& cell, std::u32string_view word_characters) {
    const char32_t c = cell.ch;
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return false;
    // The extra word characters are not consulted here, so they only have an effect for ASCII.
    if (c >= 0x80) return (c >= 0x2500 && c <= 0x257f) || c == 0xa0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200b);
    return word_characters.find(c) == std::u32string_view::npos;
}

// The searches pass over cells with these flags without testing `ch`: a spacer holds a blank,
// which would otherwise end a word after its first wide character.
constexpr std::uint16_t kAnyWide = flag::kWideChar | flag::kWideCharSpacer | flag::kLeadingWideCharSpacer;

}  // namespace

Point semantic_search_left(const Grid& grid, Point point, std::u32string_view word_characters) {
    point.line = std::max(point.line, grid.topmost_line());
    // The character is in the left half of the pair; testing the spacer's blank would report a
    // separator.
    if (point.column > 0 && grid[point.line][point.column].has(flag::kWideCharSpacer)) --point.column;
    if (is_separator(grid[point.line][point.column], word_characters)) return point;
    const auto last_column = grid.columns() - 1;
    Point p = point;
    for (;;) {
        Point prev = p;
        if (prev.column > 0) {
            --prev.column;
        } else {
            if (prev.line <= grid.topmost_line()) break;
            --prev.line;
            prev.column = last_column;
            // The wrapped flag sits on the row that continues, so going left it is the previous
            // row's flag that counts.
            if (!grid[prev.line].wrapped()) break;
        }
        const Cell& cell = grid[prev.line][prev.column];
        if (!cell.has(kAnyWide) && is_separator(cell, word_characters)) break;
        p = prev;
    }
    // Never start on the placeholder left at the end of a wrapped line for a wide character.
    while (grid[p.line][p.column].has(flag::kLeadingWideCharSpacer) && p < point) {
        // The placeholder is in the last column, so the wide character it stands in for is at
        // column 0 of the next line: from {4, 79} to {5, 0} at 80 columns.
        p = Point{p.line + 1, 0};
    }
    return p;
}

Point semantic_search_right(const Grid& grid, Point point, std::u32string_view word_characters) {
    point.line = std::min(std::max(point.line, grid.topmost_line()), grid.bottommost_line());
    // Only the separator test uses the left half; the walk and the early return keep the original
    // point, so a range ending on a spacer still covers it.
    Point origin = point;
    if (origin.column > 0 && grid[origin.line][origin.column].has(flag::kWideCharSpacer)) --origin.column;
    if (is_separator(grid[origin.line][origin.column], word_characters)) return point;
    const auto last_column = grid.columns() - 1;
    Point p = point;
    // Starts from the spacer, so both halves are included even when the very next cell ends the
    // word.
    if (grid[p.line][p.column].has(flag::kWideChar) && p.column < last_column) ++p.column;
    for (;;) {
        Point next = p;
        if (next.column < last_column) {
            ++next.column;
        } else {
            if (!grid[next.line].wrapped() || next.line >= grid.bottommost_line()) break;
            ++next.line;
            next.column = 0;
        }
        const Cell& cell = grid[next.line][next.column];
        if (!cell.has(kAnyWide) && is_separator(cell, word_characters)) break;
        p = next;
    }
    return p;
}

Point line_search_left(const Grid& grid, Point point) {
    point.line = std::max(point.line, grid.topmost_line());
    while (point.line > grid.topmost_line() && grid[point.line - 1].wrapped()) --point.line;
    point.column = 0;
    return point;
}

Point line_search_right(const Grid& grid, Point point) {
    point.line = std::min(point.line, grid.bottommost_line());
    while (point.line < grid.bottommost_line() && grid[point.line].wrapped()) ++point.line;
    point.column = grid.columns() - 1;
    return point;
}

std::optional<SelectionRange> Selection::to_range(const Grid& grid, std::u32string_view word_characters) const {
    // Must come first: `columns() - 1` is unsigned and would wrap around for an empty grid.
    if (grid.columns() == 0 || grid.screen_lines() == 0) return std::nullopt;
    Anchor a = start;
    Anchor b = end;
    if (a.point > b.point) std::swap(a, b);
    const std::int32_t top = grid.topmost_line();
    const std::int32_t bottom = grid.bottommost_line();
    const auto last_column = grid.columns() - 1;
    if (b.point.line < top || a.point.line > bottom) return std::nullopt;
    if (a.point.line < top) {
        a.point = Point{top, 0};
        a.side = Side::Left;
    }
    if (b.point.line > bottom) {
        b.point = Point{bottom, last_column};
        b.side = Side::Right;
    }
    a.point.column = std::min(a.point.column, last_column);
    b.point.column = std::min(b.point.column, last_column);

    switch (type) {
        case SelectionType::Simple: {
            if (is_empty()) return std::nullopt;
            // On the left half the cell itself is not covered, so the end steps back one, over the
            // line start if needed: {5, 0} becomes {4, 79} at 80 columns. Anchors on the two
            // halves of one cell are left alone, which selects that cell.
            if (b.side == Side::Left && a.point != b.point) {
                if (b.point.column == 0) {
                    b.point.column = last_column;
                    --b.point.line;
                } else {
                    --b.point.column;
                }
            }
            if (a.side == Side::Right && a.point != b.point) ++a.point.column;
            if (a.point.column > last_column) {
                a.point.column = 0;
                ++a.point.line;
            }
            if (a.point > b.point) return std::nullopt;
            return SelectionRange{a.point, b.point, false};
        }
        case SelectionType::Block: {
            if (is_empty()) return std::nullopt;
            // Sides travel with their columns while lines stay sorted. Dragging from {1, 9} left
            // half to {4, 2} right half gives columns 2 and 9 here, then 3 to 8 after the trimming
            // below.
            if (a.point.column > b.point.column) {
                std::swap(a.side, b.side);
                std::swap(a.point.column, b.point.column);
            }
            if (b.side == Side::Left && a.point != b.point && b.point.column > 0) --b.point.column;
            if (a.side == Side::Right && a.point != b.point) ++a.point.column;
            if (a.point.column > b.point.column) return std::nullopt;
            return SelectionRange{a.point, b.point, true};
        }
        case SelectionType::Semantic:
            return SelectionRange{semantic_search_left(grid, a.point, word_characters),
                                  semantic_search_right(grid, b.point, word_characters), false};
        case SelectionType::Lines:
            return SelectionRange{line_search_left(grid, a.point), line_search_right(grid, b.point), false};
    }
    return std::nullopt;
}

}  // namespace terminal_engine
