/*
 * Turns grid rows into fixed-width character arrays and answers questions about wrapping, content
 * end and row identity on top of them. The grid functions check the line first and return nothing
 * for one outside the grid, and they expect the caller to hold the lock. The terminal functions
 * lock for their own reads, so output may arrive between two calls. They map a viewport row to a
 * grid line by subtracting the display offset.
 */
#include "terminal_ui/view/line_text.hpp"

#include <cstdlib>
#include <limits>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace terminal_ui::view {

namespace flag = terminal_engine::flag;
using terminal_engine::Grid;
using terminal_engine::Term;

bool is_blank(char32_t c) { return c == kSpacerMarker || quorvane_core::is_white_space(c); }

bool grid_line_is_valid(const Grid& grid, std::int32_t line) {
    const std::size_t screen = grid.screen_lines();
    const std::size_t total = grid.total_lines();
    // The sizes are checked before the casts. With 24 screen lines and 100 in total, valid lines
    // run from -76 to 23.
    if (screen < 1 || screen > kMaxGridLines || total < 1 || total > kMaxGridLines) return false;
    const auto screen_lines = static_cast<std::int64_t>(screen);
    return screen_lines - static_cast<std::int64_t>(total) <= line && line < screen_lines;
}

std::optional<RowText> grid_line_text(const Grid& grid, std::int32_t line, std::size_t width) {
    if (!grid_line_is_valid(grid, line)) return std::nullopt;
    RowText text(width, U' ');
    const terminal_engine::Row& row = grid[line];
    // Columns beyond the grid or the stored row keep the spaces filled in above, so the result has
    // `width` entries even when the view is wider.
    const std::size_t columns = std::min({grid.columns(), width, row.size()});
    for (std::size_t column = 0; column < columns; ++column) {
        const terminal_engine::Cell& cell = row[column];
        // This comes before the hidden test, so a hidden right half still yields the marker. A
        // spacer that also has the leading flag falls through and reads as a space.
        if (cell.has(flag::kWideCharSpacer) && !cell.has(flag::kLeadingWideCharSpacer)) {
            text[column] = kSpacerMarker;
            continue;
        }
        if (cell.has(flag::kHidden) || cell.has(flag::kWideCharSpacer)) continue;
        const char32_t c = cell.ch;
        if (c == 0 || c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
        text[column] = c;
    }
    return text;
}

std::optional<bool> grid_line_soft_wraps(const Grid& grid, std::int32_t line, std::size_t width) {
    if (!grid_line_is_valid(grid, line)) return std::nullopt;
    const terminal_engine::Row& row = grid[line];
    const std::size_t columns = std::min({grid.columns(), width, row.size()});
    // Without this, `columns - 1` would wrap around. Callers here treat the empty result as not
    // wrapping.
    if (columns == 0) return std::nullopt;
    return row[columns - 1].has(flag::kWrapline);
}

std::optional<std::size_t> grid_line_content_end_col(const Grid& grid, std::int32_t line, std::size_t width) {
    const auto text = grid_line_text(grid, line, width);
    if (!text) return std::nullopt;
    // The marker counts as blank, so a line ending in a wide character at columns 4 and 5 reports
    // 5, one past its left half.
    std::size_t end = text->size();
    while (end > 0 && is_blank((*text)[end - 1])) --end;
    return end;
}

GridSize terminal_grid_size(const Terminal& terminal) {
    return terminal.core()->with_term([](Term& t) {
        return GridSize{std::max<std::size_t>(t.columns(), 1), std::max<std::size_t>(t.screen_lines(), 1)};
    });
}

RowText row_text_from_terminal(const Terminal& terminal, std::int64_t viewport_row, std::size_t width) {
    const auto offset = static_cast<std::int64_t>(terminal.scroll_state().display_offset);
    const std::int64_t line = viewport_row - offset;
    // The range is tested in 64 bits before narrowing; a cut-off value could otherwise name a real
    // but wrong line.
    if (viewport_row >= 0 && line >= std::numeric_limits<std::int32_t>::min() &&
        line <= std::numeric_limits<std::int32_t>::max()) {
        auto text = terminal.core()->with_term(
            [&](Term& t) { return grid_line_text(t.grid(), static_cast<std::int32_t>(line), width); });
        if (text) return std::move(*text);
    }
    return RowText(width, U' ');
}

std::string row_text_utf8(const RowText& text, std::size_t first, std::size_t end) {
    std::string out;
    // An `end` beyond the row is tolerated, and a `first` at or past `end` gives an empty string.
    for (std::size_t i = first; i < end && i < text.size(); ++i)
        if (text[i] != kSpacerMarker) quorvane_core::append_utf8(out, text[i]);
    return out;
}

std::string normalized_row_text(const Terminal& terminal, std::size_t viewport_row) {
    RowText text =
        row_text_from_terminal(terminal, static_cast<std::int64_t>(viewport_row), terminal_grid_size(terminal).columns);
    while (!text.empty() && is_blank(text.back())) text.pop_back();
    return row_text_utf8(text, 0, text.size());
}

std::optional<std::size_t> viewport_row_for_line_text(const Terminal& terminal, std::size_t near_row,
                                                      std::string_view text) {
    const std::size_t rows = terminal_grid_size(terminal).rows;
    std::optional<std::size_t> best;
    std::size_t best_distance = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        // Each row is read under its own locks, so the rows compared may come from different
        // moments if output arrives meanwhile.
        if (normalized_row_text(terminal, row) != text) continue;
        const std::size_t distance = row > near_row ? row - near_row : near_row - row;
        // The strict comparison keeps the earlier row on a tie: near row 5, matches on 3 and 7
        // give 3.
        if (!best || distance < best_distance) {
            best = row;
            best_distance = distance;
        }
        if (distance == 0) break;
    }
    return best;
}

}  // namespace terminal_ui::view
