#pragma once
// Find in a terminal: every match of a query over the whole history and screen, logical lines joined across soft
// wraps, optionally case-insensitive (full Unicode lower-case mappings) and whole-word; the current match, moving
// between matches, scrolling it into view, and the highlight spans of the visible rows.
//
// UI thread. A scan holds the terminal's lock for its whole duration.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_engine/grid.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::view {

using runtime::Terminal;

// A match from its first to its last character (both inclusive); lines as the grid numbers them (negative lines
// are history, 0 the top screen line), so new output that scrolls the screen moves the text to other lines.
struct FindMatch {
    std::int32_t start_line = 0;
    std::size_t start_column = 0;
    std::int32_t end_line = 0;
    std::size_t end_column = 0;
    friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

struct FindOptions {
    bool case_sensitive = false;
    bool whole_word = false;  // no letter, digit or underscore may touch the match
};

// Every match in scan order (by starting line from the oldest history line, then by position in the logical line);
// overlapping matches are all found. Trailing blanks of a line that does not wrap take no part. The caller holds
// the terminal's lock; `columns` is the terminal's column count.
std::vector<FindMatch> find_matches_in_grid(const terminal_engine::Grid& grid, std::u32string_view query,
                                            FindOptions options, std::size_t columns);
// The same over a terminal, under its lock, for a UTF-8 query.
std::vector<FindMatch> find_matches(const Terminal& terminal, std::string_view query, FindOptions options);

// What the find bar shows and the render cache keys on. The view adds the find input's focus handle and the
// pending deferred refresh.
struct FindState {
    std::string query;
    std::vector<FindMatch> matches;
    std::optional<std::size_t> current_match;
    bool open = false;
    bool case_sensitive = false;
    bool whole_word = false;
    bool dirty = false;                // `matches` must be recomputed
    std::uint64_t revision = 0;        // matches, the current match or the bar's visibility changed
    std::uint64_t focus_revision = 0;  // the find input should take the focus
};

// Recomputes the matches when dirty, keeping the current match when it is still found (else the first).
void refresh_find_matches(FindState& find, const Terminal& terminal);
// Moves to the next (previous) match, wrapping around; false when there are none.
bool select_next_find_match(FindState& find);
bool select_previous_find_match(FindState& find);
// Scrolls so that the current match's first line is visible (on the top row from above, the bottom row from
// below); true when the display moved. `rows` is the grid's row count the view laid out, if any.
bool reveal_current_find_match(const FindState& find, Terminal& terminal, std::optional<std::size_t> rows);

// Inclusive column spans of one viewport row.
struct FindSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const FindSpan&, const FindSpan&) = default;
};
struct RowFindHighlights {
    std::vector<FindSpan> other;
    std::vector<FindSpan> current;
    friend bool operator==(const RowFindHighlights&, const RowFindHighlights&) = default;
};
// One entry per viewport row, top row first.
using VisibleFindHighlights = std::vector<RowFindHighlights>;

VisibleFindHighlights visible_find_highlights(const FindState& find, std::size_t rows, std::size_t columns,
                                              std::size_t display_offset);

}  // namespace terminal_ui::view
