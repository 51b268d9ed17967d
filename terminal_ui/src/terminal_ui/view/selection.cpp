/*
 * Holds the view's selection and keeps it in step with the one inside the emulator. A gesture runs
 * from begin_selection_gesture through note_pointer_moved and extend_selection_gesture to
 * end_selection_gesture, which settles the final kind. save_selection_to_terminal pushes the
 * view's selection out and restore_selection_from_terminal reads the emulator's back, with
 * selection_kind deciding which side wins where the two differ. selection_type tells how the
 * emulator widens a range, by cell, word or line. Changes to what is painted raise
 * selection_revision, which the render cache compares to decide on a rebuild.
 */
#include "terminal_ui/view/selection.hpp"

#include <algorithm>

#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/view/line_text.hpp"

namespace terminal_ui::view {

namespace {

terminal_engine::SelectionType engine_type(SelectionType type) {
    switch (type) {
        case SelectionType::Semantic:
            return terminal_engine::SelectionType::Semantic;
        case SelectionType::Lines:
            return terminal_engine::SelectionType::Lines;
        case SelectionType::Simple:
            break;
    }
    return terminal_engine::SelectionType::Simple;
}

// A zero-based cell as the emulator's one-based 16-bit cell.
std::uint16_t one_based(std::size_t v) { return static_cast<std::uint16_t>(std::min<std::size_t>(v, 65534) + 1); }

// Takes zero-based cells. one_based caps the value at 65534 before adding one, so the largest
// result is 65535 and the cast to 16 bits cannot wrap round to 0.
void send_to_terminal(Terminal& terminal, SelectionType type, ViewportCell start, ViewportCell end) {
    terminal.set_viewport_selection_with_type(engine_type(type), one_based(start.column), one_based(start.row),
                                              one_based(end.column), one_based(end.row));
}

// The selection as whole rows from its first to its last row.
TerminalViewportSelection whole_lines(const TerminalViewportSelection& selection, std::size_t last_column) {
    // Ordering comes first because a selection dragged upwards has its start below its end. From
    // column 7 of row 4 up to column 3 of row 2, with last column 79, the result runs from column
    // 0 of row 2 to column 79 of row 4.
    const auto [first, last] = ordered_cells(selection);
    return TerminalViewportSelection{0, first.row, last_column, last.row};
}

bool kind_is_one_of(SelectionKind kind, std::initializer_list<SelectionKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

std::optional<TerminalViewportSelection> emulator_viewport_selection(const Terminal& terminal) {
    const auto selection = terminal.viewport_selection();
    if (!selection) return std::nullopt;
    // A zero from the emulator stays 0; subtracting one from it would wrap to a huge unsigned
    // value.
    auto zero_based = [](std::size_t v) { return v > 0 ? v - 1 : 0; };
    return TerminalViewportSelection{zero_based(selection->start_column), zero_based(selection->start_row),
                                     zero_based(selection->end_column), zero_based(selection->end_row)};
}

std::pair<ViewportCell, ViewportCell> ordered_cells(const TerminalViewportSelection& s) {
    const ViewportCell start{s.start_column, s.start_row};
    const ViewportCell end{s.end_column, s.end_row};
    // The row decides first, and the column only within the same row: a start at row 5, column 2
    // comes after an end at row 3, column 9. Equal cells keep their order.
    const bool start_first = s.start_row < s.end_row || (s.start_row == s.end_row && s.start_column <= s.end_column);
    return start_first ? std::pair{start, end} : std::pair{end, start};
}

// Gives the column just after the last cell that is not blank. A row holding "ls -l" in a grid of
// 80 columns gives 5.
std::optional<std::size_t> first_padding_column_for_row(const Terminal& terminal, std::size_t row) {
    const std::size_t columns = terminal_grid_size(terminal).columns;
    const RowText text = row_text_from_terminal(terminal, static_cast<std::int64_t>(row), columns);
    std::size_t content = text.size();
    while (content > 0 && is_blank(text[content - 1])) --content;
    // A wholly blank row has no text for the padding to follow, and a full row has no padding, so
    // both yield nothing.
    if (content == 0 || content == columns) return std::nullopt;
    return content;
}

std::optional<TerminalViewportSelection> normalize_right_padding_selection(const Terminal& terminal,
                                                                           const TerminalViewportSelection& selection) {
    // Only the first row's text sets the new start column; the last row is taken to its right edge
    // whatever it holds. If the first row has no padding there is no result, and callers treat the
    // selection as gone.
    const auto [first, last] = ordered_cells(selection);
    const auto padding = first_padding_column_for_row(terminal, first.row);
    if (!padding) return std::nullopt;
    const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
    return TerminalViewportSelection{std::min(*padding, last_column), first.row, last_column, last.row};
}

// ---------------------------------------------------------------------------------------------- state and exchange

bool TerminalViewSelection::clear_selection(Terminal& terminal) {
    // Any field away from its resting value counts, even without a selection. When all are at
    // rest, the call returns without touching the terminal or the revision, so repeated clears
    // cause no rebuild.
    const bool something = selection_in_progress || selection || expansive_selection_anchor || selection_carried ||
                           resize_selection_anchor || selection_kind != SelectionKind::Plain ||
                           selection_type != SelectionType::Simple;
    if (!something) return false;
    selection.reset();
    selection_in_progress = false;
    selection_carried = false;
    expansive_selection_anchor.reset();
    resize_selection_anchor.reset();
    selection_kind = SelectionKind::Plain;
    selection_type = SelectionType::Simple;
    selection_drag_started = false;
    mouse_down_position.reset();
    selection_drag_anchor.reset();
    ++selection_revision;
    terminal.clear_selection();
    return true;
}

// A smaller reset than clear_selection, for use in the middle of a save or restore: it leaves
// selection_type and the gesture's own fields alone and does not raise the revision.
// save_selection_to_terminal raises it right after, while restore_selection_from_terminal leaves
// that to its callers.
void TerminalViewSelection::drop_selection(Terminal& terminal) {
    selection.reset();
    selection_kind = SelectionKind::Plain;
    selection_carried = false;
    resize_selection_anchor.reset();
    terminal.clear_selection();
}

bool TerminalViewSelection::set_selection_state(std::optional<TerminalViewportSelection> next) {
    // An equal selection still counts as a change if no selection was in progress, because this
    // call is what marks it as being in progress.
    if (next == selection && selection_in_progress) return false;
    selection = next;
    selection_in_progress = true;
    ++selection_revision;
    return true;
}

// Selects what a double click hits. A word is left to the emulator's semantic selection, a run of
// white space is measured here, and a row of nothing but empty space is selected as a line. A
// column past the end of the row's text takes the semantic path as well.
bool TerminalViewSelection::select_token_at_cell(Terminal& terminal, std::size_t column, std::size_t row) {
    selection_type = SelectionType::Semantic;
    selection_carried = false;
    selection_kind = SelectionKind::Plain;
    const GridSize size = terminal_grid_size(terminal);
    const std::size_t last_column = size.columns - 1;
    const RowText text = row_text_from_terminal(terminal, static_cast<std::int64_t>(row), size.columns);

    if (column < text.size() && quorvane_core::is_white_space(text[column])) {
        std::size_t start = column;
        while (start > 0 && quorvane_core::is_white_space(text[start - 1])) --start;
        std::size_t end = column;
        while (end + 1 < text.size() && quorvane_core::is_white_space(text[end + 1])) ++end;
        const TerminalViewportSelection run{start, row, end, row};
        // A run over the full width of an empty row becomes a line selection, which the emulator
        // makes from the row alone.
        if (start == 0 && end == last_column && selection_projects_empty_space(terminal, run)) {
            if (row >= size.rows) return false;
            selection_type = SelectionType::Lines;
            send_to_terminal(terminal, SelectionType::Lines, {0, row}, {0, row});
        } else {
            selection_type = SelectionType::Simple;
            selection_kind = SelectionKind::WhitespaceRun;
            // Tells the padding after a row's text from a gap inside it. With "ls -l" and spaces
            // up to column 79, a double click at column 20 finds the run 5 to 79, which starts at
            // padding column 5, so it is TrailingBlank. A click at column 2 finds a run of one
            // cell and stays WhitespaceRun.
            if (end == last_column && first_padding_column_for_row(terminal, row) == start)
                selection_kind = SelectionKind::TrailingBlank;
            // Compared before the assignment, so that a second double click on the same run raises
            // no revision and reports no change.
            const bool changed = selection != run || selection_in_progress;
            selection = run;
            if (changed) {
                selection_in_progress = false;
                ++selection_revision;
            }
            save_selection_to_terminal(terminal);
            return changed;
        }
    } else {
        send_to_terminal(terminal, SelectionType::Semantic, {column, row}, {column, row});
    }

    // The emulator has worked out the extent of the word or line by now; this reads it back into
    // selection.
    restore_selection_from_terminal(terminal);
    // Marks a finished selection of several cells so that the next restore keeps it if the
    // emulator reports none.
    if (selection_kind == SelectionKind::Plain && !selection_in_progress && selection && selection->spans_cells())
        selection_kind = SelectionKind::Persistent;
    ++selection_revision;
    return true;
}

void TerminalViewSelection::save_selection_to_terminal(Terminal& terminal) {
    // No selection in the view means none in the emulator either, so the two are cleared together.
    if (!selection) {
        resize_selection_anchor.reset();
        terminal.clear_selection();
        return;
    }
    const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
    const auto [first, last] = ordered_cells(*selection);
    ViewportCell start{selection->start_column, selection->start_row};
    ViewportCell end{selection->end_column, selection->end_row};
    // The padding is measured again from the row's present text, since output may have changed it
    // since the selection was made. If the row is now full or wholly blank, the selection is
    // dropped.
    if (selection_kind == SelectionKind::TrailingBlank) {
        const auto padding = first_padding_column_for_row(terminal, first.row);
        if (!padding) {
            drop_selection(terminal);
            ++selection_revision;
            return;
        }
        start = {std::min(*padding, last_column), first.row};
        end = {last_column, last.row};
    } else if (selection_type == SelectionType::Lines) {
        start = {0, first.row};
        end = {last_column, last.row};
    }
    send_to_terminal(terminal, selection_type, start, end);
    // For words and lines the emulator may widen the range it was given, so the widened ends are
    // read back. A Simple selection is left as it is, including which end is the start.
    if (selection_type != SelectionType::Simple) {
        if (auto widened = emulator_viewport_selection(terminal)) selection = *widened;
    }
    capture_anchors(terminal);
}

// Reads the emulator's selection into the view and returns whether there was one. It does not
// raise the revision, so a caller that needs a repaint must do that itself.
bool TerminalViewSelection::restore_selection_from_terminal(Terminal& terminal) {
    const auto from_emulator = emulator_viewport_selection(terminal);
    if (!from_emulator) {
        // The emulator may report no selection where the view still has one worth showing. These
        // kinds survive that if they span several cells, and SingleCellDrag survives with one.
        const bool keeps = kind_is_one_of(selection_kind, {SelectionKind::BlankArea, SelectionKind::BlankToLineEnd,
                                                           SelectionKind::TrailingBlank, SelectionKind::SingleCellDrag,
                                                           SelectionKind::Persistent}) &&
                           (selection_kind == SelectionKind::SingleCellDrag || (selection && selection->spans_cells()));
        if (keeps) {
            selection_carried = true;
            resize_selection_anchor.reset();
            // Persistent lasts for one empty read and then turns Plain. The selection still
            // outlives further empty reads, because selection_carried is now set and blocks the
            // reset below. A later read that finds an emulator selection replaces it and clears
            // the flag.
            if (selection_kind == SelectionKind::Persistent) selection_kind = SelectionKind::Plain;
        } else if (!selection_carried) {
            selection.reset();
            selection_kind = SelectionKind::Plain;
            resize_selection_anchor.reset();
        }
        return false;
    }

    const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
    const auto [first, last] = ordered_cells(*from_emulator);
    TerminalViewportSelection candidate = *from_emulator;
    // The emulator's range is reshaped to fit the kind: BlankToLineEnd is stretched to the right
    // edge, TrailingBlank starts again at the present padding, and a line selection covers whole
    // rows.
    if (selection_kind == SelectionKind::BlankToLineEnd) {
        candidate = TerminalViewportSelection{first.column, first.row, last_column, last.row};
    } else if (selection_kind == SelectionKind::TrailingBlank) {
        const auto padding = first_padding_column_for_row(terminal, first.row);
        if (!padding) {
            drop_selection(terminal);
            return false;
        }
        candidate = TerminalViewportSelection{std::min(*padding, last_column), first.row, last_column, last.row};
    } else if (selection_type == SelectionType::Lines) {
        candidate = whole_lines(*from_emulator, last_column);
    }

    // For these two kinds the view's own range of several cells wins over the emulator's, which
    // just fills in when the view has none or a single cell. For the rest, the emulator's range
    // replaces the view's.
    if (selection_kind == SelectionKind::BlankArea || selection_kind == SelectionKind::BlankToLineEnd) {
        if (!(selection && selection->spans_cells())) selection = candidate;
    } else {
        selection = candidate;
        selection_carried = false;
        if (selection_kind == SelectionKind::Persistent) selection_kind = SelectionKind::Plain;
    }
    capture_anchors(terminal);
    return true;
}

// Chooses the range to draw without changing any state. The blank kinds and single cell drags
// prefer the view's own range, while an ordinary selection prefers the emulator's and falls back
// on the view's, which is how a carried one stays visible.
std::optional<TerminalViewportSelection> TerminalViewSelection::selection_for_paint(const Terminal& terminal) const {
    const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
    std::optional<TerminalViewportSelection> painted;
    switch (selection_kind) {
        case SelectionKind::BlankArea:
        case SelectionKind::SingleCellDrag:
            painted = selection ? selection : emulator_viewport_selection(terminal);
            break;
        case SelectionKind::BlankToLineEnd:
            if (selection) {
                const auto [first, last] = ordered_cells(*selection);
                painted = TerminalViewportSelection{first.column, first.row, last_column, last.row};
            } else {
                painted = emulator_viewport_selection(terminal);
            }
            break;
        case SelectionKind::TrailingBlank:
            // Normalized against the row's text at the time of painting; if the padding has gone,
            // painted stays empty and nothing is drawn.
            if (selection) painted = normalize_right_padding_selection(terminal, *selection);
            break;
        default:
            if (selection_type == SelectionType::Lines) {
                if (selection) painted = whole_lines(*selection, last_column);
            } else {
                painted = emulator_viewport_selection(terminal);
                if (!painted) painted = selection;
            }
            break;
    }
    if (painted && !selection_is_drawable(terminal, *painted)) return std::nullopt;
    return painted;
}

bool TerminalViewSelection::selection_is_drawable(const Terminal& terminal,
                                                  const TerminalViewportSelection& candidate) const {
    // A range of several cells is drawn without further tests. Everything below decides about a
    // single cell.
    if (candidate.spans_cells()) return true;
    auto text_present = [&] {
        const auto text = selected_text_from_viewport_selection(terminal, candidate);
        return text && !text->empty();
    };
    // During a drag one cell is enough, provided it yields text. end_selection_gesture clears this
    // flag, and from then on the SingleCellDrag kind gives the same answer.
    if (selection_drag_started) return text_present();
    if (selection_kind == SelectionKind::WhitespaceRun) {
        const auto text = selected_text_from_viewport_selection(terminal, candidate);
        return text && !text->empty() && quorvane_core::is_blank(*text);
    }
    if (selection_kind == SelectionKind::SingleCellDrag) return text_present();
    // A single click without a drag ends here, so it shows no highlight and end_selection_gesture
    // clears it.
    if (selection_type == SelectionType::Simple) return false;
    // A word or line of one cell, such as a one-letter word, counts if the emulator has text for
    // it.
    const auto emulator_text = terminal.selection_text();
    return emulator_text && !emulator_text->empty();
}

// ---------------------------------------------------------------------------------------------- gestures

bool TerminalViewSelection::begin_selection_gesture(Terminal& terminal, std::size_t column, std::size_t row,
                                                    int click_count, ui::Point<float> position) {
    // Kept for the return value, which reports a change if either the selection or the revision
    // differs at the end.
    const auto before = selection;
    const auto revision_before = selection_revision;
    selection_carried = false;
    selection_kind = SelectionKind::Plain;
    // A count of 0 or 1 selects by cell, 2 by word, and 3 or more by line. select_token_at_cell
    // may still change the type after a double click.
    selection_type = click_count == 2   ? SelectionType::Semantic
                     : click_count >= 3 ? SelectionType::Lines
                                        : SelectionType::Simple;
    selection_drag_started = false;
    mouse_down_position = position;
    // The anchor is kept as a point of the terminal, and each extend_selection_gesture passes it
    // on unchanged. Until end_selection_gesture or clear_selection resets it, it also marks that a
    // gesture is under way.
    selection_drag_anchor = terminal.point_from_viewport_cell(one_based(column), one_based(row));
    expansive_selection_anchor.reset();

    if (click_count >= 3) {
        if (row < terminal_grid_size(terminal).rows) {
            selection_type = SelectionType::Lines;
            send_to_terminal(terminal, SelectionType::Lines, {0, row}, {0, row});
            restore_selection_from_terminal(terminal);
            if (selection_kind == SelectionKind::Plain && !selection_in_progress && selection &&
                selection->spans_cells())
                selection_kind = SelectionKind::Persistent;
            ++selection_revision;
        }
        save_selection_to_terminal(terminal);
    } else if (click_count == 2) {
        select_token_at_cell(terminal, column, row);
        save_selection_to_terminal(terminal);
    } else {
        // A single click starts as a selection of one cell, which is not drawn until
        // note_pointer_moved sees a drag.
        set_selection_state(TerminalViewportSelection{column, row, column, row});
        save_selection_to_terminal(terminal);
    }
    return selection != before || selection_revision != revision_before;
}

bool TerminalViewSelection::note_pointer_moved(ui::Point<float> position) {
    if (selection_drag_started || !mouse_down_position) return false;
    const float dx = position.x - mouse_down_position->x;
    const float dy = position.y - mouse_down_position->y;
    // Squared distances avoid a square root; the threshold is 3 units. A move by 2 and 2 gives 8
    // and is ignored, a move by 3 and 0 gives 9 and starts the drag. The flag then stays set, so
    // this returns true once per gesture.
    if (dx * dx + dy * dy < 9.0f) return false;
    selection_drag_started = true;
    ++selection_revision;
    return true;
}

bool TerminalViewSelection::extend_selection_gesture(Terminal& terminal, std::size_t column, std::size_t row) {
    if (!selection_drag_anchor) return false;
    const auto before = selection;
    const auto kind_before = selection_kind;
    const bool carried_before = selection_carried;
    // The range is set anew from the anchor to the current cell on each move, so it can shrink or
    // pass over to the anchor's other side.
    terminal.set_selection_with_points(engine_type(selection_type), *selection_drag_anchor,
                                       terminal.point_from_viewport_cell(one_based(column), one_based(row)));
    restore_selection_from_terminal(terminal);
    // Compares the state after the restore, so pointer moves that leave the selection as it was
    // cause no rebuild of the rendered rows.
    const bool changed = selection != before || selection_kind != kind_before || selection_carried != carried_before;
    if (changed) ++selection_revision;
    return changed;
}

void TerminalViewSelection::end_selection_gesture(Terminal& terminal) {
    // Takes in the emulator's last range before selection_in_progress is cleared and the kind is
    // settled from it.
    restore_selection_from_terminal(terminal);
    selection_in_progress = false;
    ++selection_revision;
    if (selection) {
        if (!selection_is_drawable(terminal, *selection)) {
            clear_selection(terminal);
        } else {
            const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
            bool keep = true;
            if (selection_type == SelectionType::Lines) selection = whole_lines(*selection, last_column);
            if (selection_kind == SelectionKind::TrailingBlank) {
                const auto normalized = normalize_right_padding_selection(terminal, *selection);
                if (normalized) {
                    selection = normalized;
                } else {
                    clear_selection(terminal);
                    // clear_selection has emptied selection, so the steps below, which dereference
                    // it, must be skipped.
                    keep = false;
                }
            }
            if (keep) {
                // Tested before the empty space check, so a drag within one blank cell becomes
                // SingleCellDrag and not a blank area.
                if (selection_drag_started && !selection->spans_cells()) {
                    selection_kind = SelectionKind::SingleCellDrag;
                } else if (selection_projects_empty_space(terminal, *selection)) {
                    const auto [first, last] = ordered_cells(*selection);
                    // Empty space that reaches the right edge is remembered as running to the line
                    // end, so later restores and paints can stretch it to the edge again.
                    selection_kind =
                        last.column == last_column ? SelectionKind::BlankToLineEnd : SelectionKind::BlankArea;
                }
                selection_carried =
                    selection_kind == SelectionKind::BlankArea || selection_kind == SelectionKind::SingleCellDrag;
                expansive_selection_anchor = expansive_anchor_for(terminal);
                // Comes last, because it applies just to a selection that none of the steps above
                // gave a special kind.
                if (selection_kind == SelectionKind::Plain && !selection_in_progress && selection->spans_cells())
                    selection_kind = SelectionKind::Persistent;
            }
        }
    }
    // Reset at the very end, since selection_is_drawable and the SingleCellDrag test above still
    // read the drag flag. Without an anchor, further calls to extend_selection_gesture do nothing
    // until the next gesture begins.
    selection_drag_started = false;
    mouse_down_position.reset();
    selection_drag_anchor.reset();
}

}  // namespace terminal_ui::view
