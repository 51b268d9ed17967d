/*
 * Turns a click on the command line into arrow-key bytes for the shell. On the main screen
 * command_line_bounds works out which columns of which grid lines can be reached, and
 * click_to_move_sequence clamps the click into them, while the alternate screen skips both steps.
 * The distance from the cursor is then written as moves, purely horizontal within one soft-wrapped
 * line, otherwise vertical and then horizontal. Cursor, modes and cells come from one snapshot,
 * while bounds and wraps are read from the grid inside with_term.
 */
#include "terminal_ui/view/click_to_move.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

using terminal_engine::Grid;
using terminal_engine::Term;

namespace {

// A line whose wrap state cannot be read counts as not wrapping, which ends a region there.
bool soft_wraps(const Grid& grid, std::int32_t line, std::size_t width) {
    return grid_line_soft_wraps(grid, line, width).value_or(false);
}

// The bounds of the command line: the regions after each prompt mark on the screen, or else the soft-wrapped
// block around the cursor.
std::optional<std::vector<ClickMoveBound>> command_line_bounds(const Grid& grid, const CommandLineMarks& marks,
                                                               TerminalPoint cursor) {
    const std::size_t width = std::max<std::size_t>(grid.columns(), 1);
    const std::int32_t bottom = grid.bottommost_line();
    std::vector<TerminalPoint> anchors;
    // Negative lines lie in history, where no click can move the cursor.
    for (const TerminalPoint& anchor : marks.prompt_anchors)
        if (anchor.line >= 0) anchors.push_back(anchor);
    if (!anchors.empty()) {
        // std::unique drops only neighbouring duplicates, and each region below ends where the
        // next anchor begins, so both need this order.
        std::sort(anchors.begin(), anchors.end(), [](const TerminalPoint& a, const TerminalPoint& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
        std::vector<ClickMoveBound> bounds;
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const std::int32_t first = anchors[i].line;
            std::int32_t last = 0;
            if (i + 1 < anchors.size()) {
                last = anchors[i + 1].line - 1;
            } else {
                // The last region has no following anchor. It reaches at least the cursor's line,
                // which covers input continued over hard line breaks, and then follows the soft
                // wraps down to the bottom line.
                last = std::max(first, cursor.line);
                while (last < bottom && soft_wraps(grid, last, width)) ++last;
            }
            if (!grid_line_content_end_col(grid, last, width)) return std::nullopt;
            auto region = click_move_bounds_for_soft_wrap_region(grid, first, last, anchors[i].column, cursor.line,
                                                                 cursor.column, width);
            if (!region) return std::nullopt;
            bounds.insert(bounds.end(), region->begin(), region->end());
        }
        return bounds;
    }
    // Without usable anchors the block around the cursor is taken. This walk may enter history;
    // the negative first line then makes click_move_bounds_for_soft_wrap_region return none.
    std::int32_t first = cursor.line;
    while (first > grid.topmost_line() && soft_wraps(grid, first - 1, width)) --first;
    std::int32_t last = cursor.line;
    while (last < bottom && soft_wraps(grid, last, width)) ++last;
    // The recorded start column is used only while input is being typed; in the other phases the
    // whole first line is reachable from column 0.
    const std::size_t start = marks.prompt_phase == PromptPhase::Input && marks.input_start_column
                                  ? std::min(*marks.input_start_column, width)
                                  : 0;
    return click_move_bounds_for_soft_wrap_region(grid, first, last, start, cursor.line, cursor.column, width);
}

// Application cursor mode needs the ESC O form and normal mode ESC [, so two moves right are ESC O
// C twice or ESC [ C twice.
void append_moves(std::string& out, std::size_t count, char direction, bool app_cursor) {
    for (std::size_t i = 0; i < count; ++i) {
        out += '\x1b';
        out += app_cursor ? 'O' : '[';
        out += direction;
    }
}

}  // namespace

std::optional<std::vector<ClickMoveBound>> click_move_bounds_for_soft_wrap_region(
    const Grid& grid, std::int32_t first_line, std::int32_t last_line, std::size_t start_column,
    std::int32_t cursor_line, std::size_t cursor_column, std::size_t width) {
    if (last_line < first_line) return std::nullopt;
    start_column = std::min(start_column, width);
    cursor_column = std::min(cursor_column, width);
    std::vector<ClickMoveBound> bounds;
    for (std::int32_t line = first_line; line <= last_line; ++line) {
        if (line < 0) return std::nullopt;
        ClickMoveBound bound{line, line == first_line ? start_column : 0, 0};
        if (line != last_line && soft_wraps(grid, line, width)) {
            bound.highest = width;
        } else {
            const auto end = grid_line_content_end_col(grid, line, width);
            if (!end) return std::nullopt;
            bound.highest = std::min(*end, width);
            if (line == cursor_line) bound.highest = std::max(bound.highest, cursor_column);
        }
        // Keeps lowest <= highest, on which the clamp of the clicked column relies: a line without
        // content and with start column 2 yields 2 to 2.
        bound.highest = std::max(bound.highest, bound.lowest);
        bounds.push_back(bound);
        // Incrementing the largest int32 would be signed overflow, so the loop leaves before that.
        if (line == std::numeric_limits<std::int32_t>::max()) break;
    }
    return bounds;
}

std::optional<std::string> click_to_move_sequence(const Terminal& terminal, std::size_t column, std::size_t row,
                                                  const CommandLineMarks& marks) {
    const bool alternate = terminal.alternate_screen_mode();
    const auto snapshot = terminal.snapshot();
    if (!alternate && marks.prompt_phase == PromptPhase::Running) return std::nullopt;
    // The viewport row is used below as a grid line number, which holds only while the view is not
    // scrolled back.
    if (snapshot.display_offset != 0 || snapshot.cursor_line < 0) return std::nullopt;
    if (row > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;

    const TerminalPoint cursor{snapshot.cursor_line, snapshot.cursor_column};
    std::size_t target_column = column;
    const auto target_row = static_cast<std::int32_t>(row);
    bool same_logical_line = false;
    if (!alternate) {
        struct Reach {
            std::optional<std::vector<ClickMoveBound>> bounds;
            bool wraps_between = true;
        };
        const Reach reach = terminal.core()->with_term([&](Term& t) {
            Reach r;
            r.bounds = command_line_bounds(t.grid(), marks, cursor);
            const std::size_t width = std::max<std::size_t>(t.columns(), 1);
            const std::int32_t upper = std::min(cursor.line, target_row);
            const std::int32_t lower = std::max(cursor.line, target_row);
            // Looks at the wrap out of every line from the upper row to the one before the lower
            // row. On a single row the loop does nothing and the flag stays true.
            for (std::int32_t line = upper; line < lower; ++line)
                if (!soft_wraps(t.grid(), line, width)) r.wraps_between = false;
            return r;
        });
        if (!reach.bounds) return std::nullopt;
        const auto bound = std::find_if(reach.bounds->begin(), reach.bounds->end(),
                                        [&](const ClickMoveBound& b) { return b.line == target_row; });
        if (bound == reach.bounds->end()) return std::nullopt;
        // With bounds 2 to 12, a click at column 50 goes to 12 and one on the prompt at column 0
        // goes to 2.
        target_column = std::min(std::max(target_column, bound->lowest), bound->highest);
        same_logical_line = reach.bounds->size() == 1 || reach.wraps_between;
    }

    for (const auto& cell : snapshot.cells) {
        if (cell.line == target_row && cell.column == target_column) {
            // The spacer is the second half of a wide character, so the target moves back to the
            // cell that holds the character. A leading spacer is left as it is.
            if (cell.wide_char_spacer && !cell.leading_wide_char_spacer && target_column > 0) --target_column;
            break;
        }
    }
    if (target_row == cursor.line && target_column == cursor.column) return std::string();

    const bool app_cursor = snapshot.modes.app_cursor;
    std::string moves;
    if (alternate || !same_logical_line) {
        const std::int64_t rows = static_cast<std::int64_t>(target_row) - cursor.line;
        append_moves(moves, static_cast<std::size_t>(std::llabs(rows)), rows < 0 ? 'A' : 'B', app_cursor);
        const std::int64_t columns =
            static_cast<std::int64_t>(target_column) - static_cast<std::int64_t>(cursor.column);
        append_moves(moves, static_cast<std::size_t>(std::llabs(columns)), columns < 0 ? 'D' : 'C', app_cursor);
    } else {
        const auto width = static_cast<std::int64_t>(std::max<std::size_t>(snapshot.columns, 1));
        const std::int64_t distance = (target_row * width + static_cast<std::int64_t>(target_column)) -
                                      (cursor.line * width + static_cast<std::int64_t>(cursor.column));
        append_moves(moves, static_cast<std::size_t>(std::llabs(distance)), distance >= 0 ? 'C' : 'D', app_cursor);
    }
    return moves;
}

}  // namespace terminal_ui::view
