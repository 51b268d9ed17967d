// Text of the grid: the selection and arbitrary ranges, as a user copies them.

#include <algorithm>

#include "quorvane_core/utf8/utf8.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine {

using quorvane_core::append_utf8;

namespace {

// Columns up to the last one that shows something; a soft-wrapped line counts in full.
std::size_t line_length(const Row& row) {
    if (row.wrapped()) return row.size();
    std::size_t n = row.size();
    while (n > 0 && row[n - 1].is_empty() && row.zero_width_at(n - 1).empty()) --n;
    return n;
}

// Text of columns [first, last] of one line; a hard line end reached by the range adds "\n".
std::string line_to_string(const Grid& grid, std::int32_t line, std::size_t first, std::size_t last,
                           bool include_wrapped_wide) {
    std::string text;
    const Row& row = grid[line];
    const std::size_t columns = grid.columns();
    const std::size_t length = std::min(line_length(row), last + 1);
    if (first < row.size() && row[first].has(flag::kWideCharSpacer) && first > 0) --first;
    for (std::size_t col = first; col < length; ++col) {
        const Cell& cell = row[col];
        if (cell.has(flag::kWideCharSpacer | flag::kLeadingWideCharSpacer)) continue;
        append_utf8(text, cell.ch == 0 ? U' ' : cell.ch);
        for (char32_t z : row.zero_width_at(col)) append_utf8(text, z);
    }
    if (last >= columns - 1 && (length == 0 || !row[length - 1].has(flag::kWrapline))) text.push_back('\n');
    // A wide character pushed to the next line belongs to this range when its placeholder does.
    if (include_wrapped_wide && length == columns && length >= 2 && row[length - 1].has(flag::kLeadingWideCharSpacer) &&
        line < grid.bottommost_line()) {
        append_utf8(text, grid[line + 1][0].ch);
    }
    return text;
}

void trim_trailing_whitespace(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

}  // namespace

std::string Term::bounds_to_string(Point start, Point end) const {
    std::string out;
    const std::size_t last_column = grid_.columns() - 1;
    for (std::int32_t line = start.line; line <= end.line; ++line) {
        const std::size_t first = line == start.line ? start.column : 0;
        const std::size_t last = line == end.line ? end.column : last_column;
        out += line_to_string(grid_, line, first, last, line == end.line);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<SelectionRange> Term::selection_range() const {
    if (!selection) return std::nullopt;
    return selection->to_range(grid_, config_.word_characters);
}

std::optional<std::string> Term::selection_text() const {
    const auto range = selection_range();
    if (!range) return std::nullopt;
    if (range->is_block) {
        std::string out;
        for (std::int32_t line = range->start.line; line <= range->end.line; ++line) {
            std::string text = line_to_string(grid_, line, range->start.column, range->end.column,
                                              line == range->end.line || range->start.column != 0);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            trim_trailing_whitespace(text);
            if (line > range->start.line) out.push_back('\n');
            out += text;
        }
        return out;
    }
    std::string text = bounds_to_string(range->start, range->end);
    if (selection->type == SelectionType::Lines) text.push_back('\n');
    return text;
}

}  // namespace terminal_engine
