#pragma once
// A plain click on the command line being typed moves the shell's cursor there, as the arrow keys would: the
// reachable cells come from the shell-integration prompt marks and from the soft wraps of the lines; on the
// alternate screen any cell is a target. Horizontal moves stay on one logical line; between lines the moves go
// vertically first. UI thread; the grid is read under the terminal's lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "terminal_engine/grid.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::view {

using runtime::Terminal;
using runtime::TerminalPoint;

// Where the shell is, from its OSC 133 marks.
enum class PromptPhase : std::uint8_t { Idle = 0, Prompt = 1, Input = 2, Running = 3 };

// The columns a click on one grid line may reach; `highest` may equal the width (after the last column of a
// wrapped line).
struct ClickMoveBound {
    std::int32_t line = 0;
    std::size_t lowest = 0;
    std::size_t highest = 0;
    friend bool operator==(const ClickMoveBound&, const ClickMoveBound&) = default;
};

// The bounds of lines first..last of one soft-wrapped region starting at `start_column`: a wrapped line reaches
// the width, the last line its content end (or the cursor's column on the cursor's line). None when the region
// is empty, reaches into history, or a line cannot be read. The caller holds the terminal's lock.
std::optional<std::vector<ClickMoveBound>> click_move_bounds_for_soft_wrap_region(
    const terminal_engine::Grid& grid, std::int32_t first_line, std::int32_t last_line, std::size_t start_column,
    std::int32_t cursor_line, std::size_t cursor_column, std::size_t width);

// What the click needs to know of the shell beyond the terminal.
struct CommandLineMarks {
    PromptPhase prompt_phase = PromptPhase::Idle;
    std::optional<std::size_t> input_start_column;  // where the command line began at the last prompt end
    std::span<const TerminalPoint> prompt_anchors;  // cursor points at each prompt end since the last command
};

// The arrow-key bytes that move the cursor to the clicked viewport cell (empty when it is there already), or none
// when the click is no cursor move and should select instead.
std::optional<std::string> click_to_move_sequence(const Terminal& terminal, std::size_t column, std::size_t row,
                                                  const CommandLineMarks& marks);

}  // namespace terminal_ui::view
