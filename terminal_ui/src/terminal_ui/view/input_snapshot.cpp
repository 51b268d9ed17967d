/*
 * Rebuilds the typed command line from the grid, with the cursor's position counted in characters.
 * Usable anchors are sorted, and each starts a segment that runs to the row before the next
 * anchor; the last one runs to the end of the typed text. The rows are copied in order into one
 * string, and the cursor offset is noted as the copy passes the cursor's cell.
 */
#include "terminal_ui/view/input_snapshot.hpp"

#include <algorithm>
#include <limits>

#include "terminal_ui/text/unicode_text.hpp"
#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

namespace {

using text::to_utf8;

}  // namespace

std::optional<TerminalInputSnapshot> terminal_input_snapshot(const runtime::Terminal& terminal, std::uint16_t columns,
                                                             std::span<const TerminalPoint> anchors) {
    if (anchors.empty()) return std::nullopt;
    const std::size_t width = std::max<std::size_t>(columns, 1);
    const auto cursor = terminal.cursor_position();
    return terminal.core()->with_term([&](terminal_engine::Term& term) -> std::optional<TerminalInputSnapshot> {
        const auto& grid = term.grid();
        const auto screen = grid.screen_lines();
        const auto total = grid.total_lines();
        if (screen == 0 || total == 0 || screen > kMaxGridLines || total > kMaxGridLines) return std::nullopt;
        const auto top =
            static_cast<std::int32_t>(static_cast<std::int64_t>(screen) - static_cast<std::int64_t>(total));
        const auto bottom = static_cast<std::int32_t>(screen) - 1;

        std::vector<TerminalPoint> kept;
        // A column equal to `width` is accepted: it stands just past a full row, so that row adds
        // no characters.
        for (const auto& anchor : anchors)
            if (anchor.column <= width && anchor.line >= top && anchor.line <= bottom) kept.push_back(anchor);
        auto before = [](const TerminalPoint& a, const TerminalPoint& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        };
        // std::unique removes only neighbouring duplicates, so the sort must come first. The
        // segment ends below also rely on this order.
        std::sort(kept.begin(), kept.end(), before);
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        if (kept.empty()) return std::nullopt;
        if (before(cursor, kept.front())) return std::nullopt;

        std::u32string text;
        std::optional<std::size_t> offset;
        for (std::size_t index = 0; index < kept.size(); ++index) {
            const auto& anchor = kept[index];
            const bool last = index + 1 == kept.size();
            std::int32_t end_line = 0;
            std::size_t end_column = 0;
            if (last) {
                // The last segment reaches at least the cursor's row, then follows soft wraps so
                // that text after the cursor is included.
                end_line = std::max(anchor.line, cursor.line);
                while (end_line < bottom && grid_line_soft_wraps(grid, end_line, width).value_or(false)) ++end_line;
                end_column = grid_line_content_end_col(grid, end_line, width).value_or(0);
                // Spaces typed before the cursor look like trailing blanks. If the content ends at
                // column 4 and the cursor is at 5, the end becomes 5 and the space is kept.
                if (end_line == cursor.line) end_column = std::max(end_column, std::min(cursor.column, width));
            } else {
                end_line = kept[index + 1].line - 1;
                end_column = grid_line_content_end_col(grid, end_line, width).value_or(0);
            }
            // Two anchors on one line give the first an end line above its own start. Such a
            // segment is skipped together with its line feed.
            if (end_line < anchor.line || (end_line == anchor.line && end_column < anchor.column)) continue;

            for (std::int32_t row = anchor.line; row <= end_line; ++row) {
                const auto entries = grid_line_text(grid, row, width);
                if (!entries) return std::nullopt;
                const std::size_t from = row == anchor.line ? std::min(anchor.column, width) : 0;
                const std::size_t to = row == end_line ? std::min(end_column, width) : width;
                for (std::size_t column = from; column < to; ++column) {
                    // Tested before the spacer check, so a cursor on the right half of a wide
                    // character counts as after that character.
                    if (!offset && row == cursor.line && column == cursor.column) offset = text.size();
                    if ((*entries)[column] != kSpacerMarker) text.push_back((*entries)[column]);
                }
                // The loop stops before `to`, so a cursor just past the last copied column has to
                // be caught here.
                if (!offset && row == cursor.line && to == cursor.column) offset = text.size();
                if (row != end_line && !grid_line_soft_wraps(grid, row, width).value_or(false)) text.push_back(U'\n');
            }
            if (!last) text.push_back(U'\n');
        }
        // A cursor outside the copied cells, such as one left of an anchor on its row, is placed
        // at the end of the text.
        return TerminalInputSnapshot{to_utf8(text), offset.value_or(text.size())};
    });
}

}  // namespace terminal_ui::view
