/*
 * Finds the link under a viewport cell and the cells it covers. The cell is mapped to a grid line,
 * the soft-wrapped rows around that line are copied out under the terminal's lock, and the link
 * finder then runs on the copy after the lock is released. Each row contributes exactly `width`
 * entries, so a text offset and a grid cell convert into each other by plain division and
 * multiplication.
 */
#include "terminal_ui/view/hovered_link.hpp"

#include <algorithm>
#include <limits>

#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

std::optional<std::vector<grid::LinkRange>> link_ranges_for_wrapped_link(std::int64_t first_line,
                                                                         std::size_t display_offset, std::size_t width,
                                                                         std::size_t start, std::size_t end) {
    // A zero width would divide by zero below.
    if (start > end || width == 0) return std::nullopt;
    std::vector<grid::LinkRange> ranges;
    const std::size_t first_k = start / width;
    const std::size_t last_k = end / width;
    // With width 80, first line -1, offset 0 and characters 75..165, `k` runs from 0 to 2. Row -1
    // is skipped, row 0 gets columns 0..79 and row 1 gets 0..5.
    for (std::size_t k = first_k; k <= last_k; ++k) {
        const std::int64_t row = first_line + static_cast<std::int64_t>(k) + static_cast<std::int64_t>(display_offset);
        if (row < 0) continue;
        ranges.push_back(grid::LinkRange{static_cast<std::size_t>(row), k == first_k ? start % width : 0,
                                         k == last_k ? end % width : width - 1});
    }
    if (ranges.empty()) return std::nullopt;
    return ranges;
}

std::optional<HoveredLink> hovered_link_at_cell(const runtime::Terminal& terminal, std::size_t column, std::size_t row,
                                                const links::LinkContext& context) {
    const std::size_t width = terminal_grid_size(terminal).columns;
    if (column >= width) return std::nullopt;
    const std::size_t display_offset = terminal.scroll_state().display_offset;
    const std::int64_t line64 = static_cast<std::int64_t>(row) - static_cast<std::int64_t>(display_offset);
    if (line64 < std::numeric_limits<std::int32_t>::min() || line64 > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const auto line = static_cast<std::int32_t>(line64);

    struct Logical {
        std::int32_t first = 0;
        std::vector<char32_t> text;
    };
    const std::optional<Logical> logical =
        terminal.core()->with_term([&](terminal_engine::Term& term) -> std::optional<Logical> {
            const auto& grid = term.grid();
            // The size and scroll offset were read before this lock was taken, so the line is
            // checked against the grid as it is now.
            if (!grid_line_is_valid(grid, line)) return std::nullopt;
            const auto screen = static_cast<std::int32_t>(grid.screen_lines());
            const auto top = screen - static_cast<std::int32_t>(grid.total_lines());
            // A row belongs to the one above when that upper row carries the wrap flag, hence the
            // test on `first - 1`. Stopping at `top` keeps the walk inside history.
            std::int32_t first = line;
            while (first > top && grid_line_soft_wraps(grid, first - 1, width).value_or(false)) --first;
            std::int32_t last = line;
            while (last < screen - 1 && grid_line_soft_wraps(grid, last, width).value_or(false)) ++last;
            Logical out{first, {}};
            out.text.reserve(static_cast<std::size_t>(last - first + 1) * width);
            for (std::int32_t l = first; l <= last; ++l) {
                auto text = grid_line_text(grid, l, width);
                if (!text) return std::nullopt;
                // Spacers become spaces instead of being dropped; losing one would shift the later
                // offsets away from their columns.
                for (char32_t c : *text) out.text.push_back(c == kSpacerMarker ? U' ' : c);
            }
            return out;
        });
    if (!logical) return std::nullopt;
    // With width 80, column 5 of the second row of the logical line is offset 85.
    const std::size_t offset = static_cast<std::size_t>(line - logical->first) * width + column;
    const auto link = links::find_link_in_line(logical->text, offset, context);
    if (!link) return std::nullopt;
    auto ranges =
        link_ranges_for_wrapped_link(logical->first, display_offset, width, link->start_column, link->end_column);
    if (!ranges) return std::nullopt;
    return HoveredLink{std::move(*ranges), link->url};
}

}  // namespace terminal_ui::view
