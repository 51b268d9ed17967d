#pragma once
// A left-button drag as the mouse handling performs it: press on a cell, move past the drag threshold, extend the
// selection to a cell, release.

#include <cstddef>

#include "terminal_ui/view/selection.hpp"

namespace terminal_ui::testing {

inline void drag_select(view::TerminalViewSelection& selection, runtime::Terminal& terminal, std::size_t from_column,
                        std::size_t from_row, std::size_t to_column, std::size_t to_row) {
    selection.begin_selection_gesture(terminal, from_column, from_row, 1, {0, 0});
    selection.note_pointer_moved({10, 10});
    selection.extend_selection_gesture(terminal, to_column, to_row);
    selection.end_selection_gesture(terminal);
}

}  // namespace terminal_ui::testing
