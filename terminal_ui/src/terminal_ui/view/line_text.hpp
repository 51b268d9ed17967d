#pragma once
// The characters of terminal lines in one fixed shape, so that selection, links, click-to-move, find and the
// completion snapshot agree on columns, blanks and wide characters: a row text is exactly `width` entries, one per
// column, each a character or the spacer marker for the right half of a wide character. Hidden cells, empty cells
// and control characters read as spaces; attached zero-width characters are left out.
//
// Grid lines are signed: 0 is the top line of the live screen, negative lines are history. A viewport row is a
// grid line plus the display offset.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_engine/grid.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::view {

using runtime::Terminal;
using runtime::TerminalPoint;

// Stands for the right half of a wide character in a row text.
inline constexpr char32_t kSpacerMarker = 0xffffffff;

using RowText = std::vector<char32_t>;

// Unicode White_Space (quorvane_core::is_white_space) or the spacer marker.
bool is_blank(char32_t c);

// ---- Over the engine's grid; the caller holds the terminal's lock for as long as it walks lines.

// The most screen or total lines a grid may have for its lines to be numbered in an std::int32_t.
inline constexpr std::size_t kMaxGridLines = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Whether the grid has between 1 and 2^31-1 screen and total lines, and the line lies within history and screen.
bool grid_line_is_valid(const terminal_engine::Grid& grid, std::int32_t line);
std::optional<RowText> grid_line_text(const terminal_engine::Grid& grid, std::int32_t line, std::size_t width);
// The wrap flag of the line's cell at column min(grid columns, width) - 1: the line continues on the next one.
std::optional<bool> grid_line_soft_wraps(const terminal_engine::Grid& grid, std::int32_t line, std::size_t width);
// One past the last entry that is not blank; 0 for a blank line.
std::optional<std::size_t> grid_line_content_end_col(const terminal_engine::Grid& grid, std::int32_t line,
                                                     std::size_t width);

// ---- Over the terminal; each takes the terminal's lock for its own reads.

// The emulator's grid size, each at least 1.
struct GridSize {
    std::size_t columns = 1;
    std::size_t rows = 1;
};
GridSize terminal_grid_size(const Terminal& terminal);

// The text of a viewport row; `width` spaces when the row maps to no line.
RowText row_text_from_terminal(const Terminal& terminal, std::int64_t viewport_row, std::size_t width);

// A row's identity when a selection must be found again after scrolling or a resize: its text at the terminal's
// width, spacer markers dropped, as UTF-8 without trailing whitespace.
std::string normalized_row_text(const Terminal& terminal, std::size_t viewport_row);

// The viewport row nearest to `near_row` whose normalized text is `text` (the upper one on a tie); none when no
// row shows it. An empty text matches every blank row.
std::optional<std::size_t> viewport_row_for_line_text(const Terminal& terminal, std::size_t near_row,
                                                      std::string_view text);

// UTF-8 of the entries of a row text, spacer markers skipped.
std::string row_text_utf8(const RowText& text, std::size_t first, std::size_t end);

}  // namespace terminal_ui::view
