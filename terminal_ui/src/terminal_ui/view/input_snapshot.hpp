#pragma once
// The command line being typed, read back from the grid: from each input anchor (where the shell said its prompt
// ended) over soft-wrapped rows to the end of the typed text, with the cursor's offset in it. Positions count
// characters (Unicode scalar values), never bytes or cells.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal_engine/grid.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::view {

using runtime::TerminalPoint;

// One entry per requested column: the cell's character, a space for blank, hidden, control and leading-spacer
// cells, none for the spacer behind a wide character. None when the line lies outside the grid or the grid's
// sizes are 0 or beyond the signed 32-bit range. Combining characters are not read.
std::optional<std::vector<std::optional<char32_t>>> grid_line_text(const terminal_engine::Grid& grid, std::int32_t line,
                                                                   std::size_t columns);

// Whether the row continues on the next one (the wrap flag of its cell at the narrower of the two widths).
std::optional<bool> grid_line_soft_wraps(const terminal_engine::Grid& grid, std::int32_t line, std::size_t columns);

// The number of entries up to the last one that is a character other than white space; 0 for a blank row.
std::optional<std::size_t> grid_line_content_end_col(const terminal_engine::Grid& grid, std::int32_t line,
                                                     std::size_t columns);

struct TerminalInputSnapshot {
    std::string text;        // segments and hard row ends separated by a line feed
    std::size_t cursor = 0;  // characters before the cursor, at most the length of `text`
    friend bool operator==(const TerminalInputSnapshot&, const TerminalInputSnapshot&) = default;
};

// None when there is nothing to complete: no anchors, none inside the grid and the view's width, the cursor
// before the first anchor, or a row that cannot be read. `columns` 0 counts as 1.
std::optional<TerminalInputSnapshot> terminal_input_snapshot(const runtime::Terminal& terminal, std::uint16_t columns,
                                                             std::span<const TerminalPoint> anchors);

}  // namespace terminal_ui::view
