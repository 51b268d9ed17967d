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
#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

using runtime::TerminalPoint;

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
