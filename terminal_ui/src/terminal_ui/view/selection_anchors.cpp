// The text under a selection, and the records that let a selection find its text again after scrolling and reflow.

#include <algorithm>

#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/view/line_text.hpp"
#include "terminal_ui/view/selection.hpp"

namespace terminal_ui::view {

// Walks the selection in reading order and joins the selected part of its rows: from the first
// cell on the first row, up to the last cell on the last row, and the full width in between. With
// 80 columns, a selection from row 1 column 70 to row 2 column 4 reads columns 70 to 79 and then 0
// to 4.
std::optional<std::string> selected_text_from_viewport_selection(const Terminal& terminal,
                                                                 const TerminalViewportSelection& selection) {
    const auto [first, last] = ordered_cells(selection);
    const std::size_t columns = terminal_grid_size(terminal).columns;
    const std::size_t last_column = columns - 1;
    const std::size_t end_column = std::min(last_column, last.column);
    std::optional<std::string> out;
    for (std::size_t row = first.row; row <= last.row; ++row) {
        const std::size_t from = row == first.row ? first.column : 0;
        const std::size_t to = row == last.row ? end_column : last_column;
        // A first column beyond the end column, possible once the grid became narrower, leaves the
        // row without a share. It then adds neither text nor a line break.
        if (from <= to) {
            const RowText text = row_text_from_terminal(terminal, static_cast<std::int64_t>(row), columns);
            RowText entries;
            for (std::size_t column = from; column <= to; ++column)
                if (text[column] != kSpacerMarker) entries.push_back(text[column]);
            // A row of blanks only is kept as it is; any other row loses its trailing whitespace.
            const bool only_whitespace =
                !entries.empty() && std::all_of(entries.begin(), entries.end(), quorvane_core::is_white_space);
            if (!only_whitespace)
                while (!entries.empty() && quorvane_core::is_white_space(entries.back())) entries.pop_back();
            std::string line = row_text_utf8(entries, 0, entries.size());
            // The separator goes in front of later rows, so a row that came out empty still yields
            // its line, and "no row contributed" stays distinct from an empty text.
            if (out)
                out->append("\n").append(line);
            else
                out = std::move(line);
        }
        if (row == last.row) break;  // the last row may be the largest row number
    }
    return out;
}

// Tests the touched rows over their full width, not just the selected part, so one visible
// character beside the selection is enough for false.
bool selection_projects_empty_space(const Terminal& terminal, const TerminalViewportSelection& selection) {
    if (!selection.spans_cells()) return false;
    const auto [first, last] = ordered_cells(selection);
    const std::size_t columns = terminal_grid_size(terminal).columns;
    for (std::size_t row = first.row; row <= last.row; ++row) {
        const RowText text = row_text_from_terminal(terminal, static_cast<std::int64_t>(row), columns);
        if (!std::all_of(text.begin(), text.end(), is_blank)) return false;
        if (row == last.row) break;
    }
    const auto text = selected_text_from_viewport_selection(terminal, selection);
    // No text at all counts as false here, not as blank.
    return text && quorvane_core::is_blank(*text);
}

// Called once the terminal has its new size, so the text and size read here belong to the reflowed
// grid, while `selection` still holds cells of the old one.
std::optional<TerminalViewportSelection> carry_selection_across_resize(const Terminal& terminal,
                                                                       const TerminalViewportSelection& selection,
                                                                       SelectionKind kind,
                                                                       std::int32_t cursor_line_before,
                                                                       std::int32_t cursor_line_after) {
    const GridSize size = terminal_grid_size(terminal);
    const auto [first, last] = ordered_cells(selection);
    if (first.row >= size.rows) {
        const bool blank_kind = kind == SelectionKind::BlankArea || kind == SelectionKind::BlankToLineEnd;
        if ((blank_kind && selection_projects_empty_space(terminal, selection)) ||
            (kind == SelectionKind::SingleCellDrag && !selection.spans_cells()))
            return std::nullopt;
    }
    const std::int64_t shift = static_cast<std::int64_t>(cursor_line_after) - cursor_line_before;
    auto move_row = [&](std::size_t row) {
        const std::int64_t moved = static_cast<std::int64_t>(row) + shift;
        return static_cast<std::size_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(size.rows) - 1));
    };
    auto clamp_column = [&](std::size_t column) { return std::min(column, size.columns - 1); };
    TerminalViewportSelection carried{clamp_column(selection.start_column), move_row(selection.start_row),
                                      clamp_column(selection.end_column), move_row(selection.end_row)};
    // Clamping alone would leave the end short of the edge in a wider grid: going from 80 to 100
    // columns, column 79 must become 99. The ends are put in reading order first, so that the
    // later one is stretched.
    if (kind == SelectionKind::BlankToLineEnd) {
        const auto [start, end] = ordered_cells(carried);
        carried = TerminalViewportSelection{start.column, start.row, size.columns - 1, end.row};
    }
    return carried;
}

// ---------------------------------------------------------------------------------------------- anchors

std::optional<ExpansiveSelectionAnchor> TerminalViewSelection::expansive_anchor_for(const Terminal& terminal) const {
    if (!selection) return std::nullopt;
    const bool lines = selection_type == SelectionType::Lines;
    if (!lines && selection_kind != SelectionKind::TrailingBlank) return std::nullopt;
    const auto [first, last] = ordered_cells(*selection);
    // The span counts the rows after the first: rows 4 to 6 give first row 4 and span 2. Lines
    // take precedence over a trailing-blank kind, since `to_padding` is set only when the type is
    // not lines.
    return ExpansiveSelectionAnchor{normalized_row_text(terminal, first.row), first.row,
                                    last.row > first.row ? last.row - first.row : 0, !lines};
}

// The two records are treated differently: an expansive anchor stays when the current selection
// yields no new one, while the resize anchor is overwritten, even with none, as long as there is a
// selection.
void TerminalViewSelection::capture_anchors(const Terminal& terminal) {
    if (auto anchor = expansive_anchor_for(terminal)) expansive_selection_anchor = std::move(anchor);
    if (selection)
        resize_selection_anchor = capture_resize_selection_anchor_if_applicable(
            terminal, *selection, selection_projects_empty_space(terminal, *selection));
}

// Looks up the row by its text, starting from where it used to be, and rebuilds the selection from
// there to the last column. None means the row was not found or has no trailing blank to start
// from.
std::optional<TerminalViewportSelection> TerminalViewSelection::restore_expansive_selection_from_anchor(
    const Terminal& terminal, ExpansiveSelectionAnchor anchor) const {
    const GridSize size = terminal_grid_size(terminal);
    // Empty row text tells one blank row from another only by position, and that position no
    // longer exists.
    if (!anchor.to_padding && anchor.row_text.empty() && anchor.first_row >= size.rows) return std::nullopt;
    const auto row = viewport_row_for_line_text(terminal, anchor.first_row, anchor.row_text);
    if (!row) return std::nullopt;
    // The sum is held at the largest value instead of wrapping to a small row. In a 24-row grid,
    // row 22 with span 4 ends at 26 and is then cut to row 23.
    const std::size_t span_end = anchor.row_span > SIZE_MAX - *row ? SIZE_MAX : *row + anchor.row_span;
    const std::size_t last_row = std::min(size.rows - 1, span_end);
    std::size_t start_column = 0;
    if (anchor.to_padding) {
        const auto padding = first_padding_column_for_row(terminal, *row);
        if (!padding) return std::nullopt;
        start_column = std::min(*padding, size.columns - 1);
    }
    return TerminalViewportSelection{start_column, *row, size.columns - 1, last_row};
}

// Records both ends in the order they were made, so the direction of the drag survives. Blank and
// one-cell selections get no anchor; a resize handles them by their kind.
std::optional<ResizeSelectionAnchor> TerminalViewSelection::capture_resize_selection_anchor_if_applicable(
    const Terminal& terminal, const TerminalViewportSelection& selection, bool projects_empty_space) const {
    if (projects_empty_space || !selection.spans_cells()) return std::nullopt;
    const std::size_t last_column = terminal_grid_size(terminal).columns - 1;
    auto endpoint = [&](std::size_t column, std::size_t row) {
        const auto padding = first_padding_column_for_row(terminal, row);
        // With 80 columns and content ending at column 11, an end on column 79 is at the line end
        // and will stick to the new last column. An end on column 40 of the same row keeps its
        // number.
        return ResizeSelectionEndpoint{column == last_column && padding && column >= *padding, column,
                                       normalized_row_text(terminal, row), row};
    };
    return ResizeSelectionAnchor{endpoint(selection.start_column, selection.start_row),
                                 endpoint(selection.end_column, selection.end_row)};
}

// The emulator's selection has priority; the remembered first row is tried when the terminal
// reports none in the viewport. If that row is not found either, the view's selection is left as
// it stands.
void TerminalViewSelection::finalize_viewport_scroll(Terminal& terminal) {
    restore_selection_from_terminal(terminal);
    if (!terminal.viewport_selection() && expansive_selection_anchor) {
        if (auto restored = restore_expansive_selection_from_anchor(terminal, *expansive_selection_anchor)) {
            selection = restored;
            save_selection_to_terminal(terminal);
        }
    }
    // Recorded again at the new position, so that the next scroll searches from the row where the
    // text is now.
    if (auto anchor = expansive_anchor_for(terminal)) expansive_selection_anchor = std::move(anchor);
    ++selection_revision;
}

// ---------------------------------------------------------------------------------------------- resize

void TerminalViewSelection::resize_terminal(Terminal& terminal, runtime::TerminalGeometry geometry) {
    // Everything that describes the selection is read before the resize, because afterwards the
    // same row numbers may hold other text.
    const auto old_selection = selection;
    const SelectionKind old_kind = selection_kind;
    const SelectionType old_type = selection_type;
    const auto new_anchor = expansive_anchor_for(terminal);
    // An anchor held from an earlier resize is kept, so a series of resizes keeps working from the
    // original ends. Column 90 is shown at 79 in an 80-column grid and returns to 90 once the grid
    // has 120 columns again.
    if (!resize_selection_anchor && selection)
        resize_selection_anchor = capture_resize_selection_anchor_if_applicable(
            terminal, *selection, selection_projects_empty_space(terminal, *selection));
    const auto held_anchor = resize_selection_anchor;

    // The cursor's line is read on both sides of the resize; the difference tells how far to move
    // a selection that has no text to search for.
    const std::int32_t cursor_before = terminal.cursor_position().line;
    terminal.resize(geometry);
    const std::int32_t cursor_after = terminal.cursor_position().line;

    remap_after_resize(terminal, old_selection, old_kind, old_type, new_anchor, held_anchor, cursor_before,
                       cursor_after);

    const std::size_t rows = terminal_grid_size(terminal).rows;
    if (auto recomputed = expansive_anchor_for(terminal)) {
        expansive_selection_anchor = std::move(recomputed);
    } else {
        // The old anchor outlives a selection that could not be placed, so a later scroll can
        // still find the row. A blank lines anchor below the grid is the exception, as it has no
        // text to search for.
        expansive_selection_anchor = new_anchor;
        if (!selection && new_anchor && !new_anchor->to_padding && new_anchor->row_text.empty() &&
            new_anchor->first_row >= rows)
            expansive_selection_anchor.reset();
    }
    // Put back whatever the remapping did to the field. Without a held anchor, a new one is taken
    // from the selection as it now stands.
    resize_selection_anchor = held_anchor;
    if (!held_anchor && selection)
        resize_selection_anchor = capture_resize_selection_anchor_if_applicable(
            terminal, *selection, selection_projects_empty_space(terminal, *selection));
    if (old_selection || selection) ++selection_revision;
}

// Tries the cases in a fixed order, the first match deciding: blank selections below the new grid
// are dropped, lines and trailing-blank ones go by their first row, others by their two ends, and
// the rest by the emulator's copy or the cursor's shift. The tests use the old kind and type,
// taken before this function changed anything.
void TerminalViewSelection::remap_after_resize(Terminal& terminal,
                                               const std::optional<TerminalViewportSelection>& old_selection,
                                               SelectionKind old_kind, SelectionType old_type,
                                               const std::optional<ExpansiveSelectionAnchor>& new_anchor,
                                               const std::optional<ResizeSelectionAnchor>& held_anchor,
                                               std::int32_t cursor_before, std::int32_t cursor_after) {
    const GridSize size = terminal_grid_size(terminal);
    const std::size_t last_column = size.columns - 1;

    if (new_anchor && old_type == SelectionType::Lines && !new_anchor->to_padding && new_anchor->row_text.empty() &&
        new_anchor->first_row >= size.rows) {
        drop_selection(terminal);
        return;
    }
    if (old_selection && ordered_cells(*old_selection).first.row >= size.rows) {
        const bool blank_kind = old_kind == SelectionKind::BlankArea || old_kind == SelectionKind::BlankToLineEnd;
        if ((blank_kind && selection_projects_empty_space(terminal, *old_selection)) ||
            (old_kind == SelectionKind::SingleCellDrag && !old_selection->spans_cells())) {
            drop_selection(terminal);
            return;
        }
    }
    // With a held anchor the emulator's copy is not taken over here, because the text of the two
    // end rows decides first.
    const bool restored = !held_anchor && restore_selection_from_terminal(terminal);

    if (old_type == SelectionType::Lines || old_kind == SelectionKind::TrailingBlank) {
        std::optional<TerminalViewportSelection> found;
        if (new_anchor) found = restore_expansive_selection_from_anchor(terminal, *new_anchor);
        // The emulator's selection is the fallback for the rows only; the columns are rebuilt so
        // that the result is again whole lines or a run of trailing blanks.
        if (!found) {
            const auto from_emulator = emulator_viewport_selection(terminal);
            if (!from_emulator) {
                drop_selection(terminal);
                return;
            }
            const std::size_t first_row = ordered_cells(*from_emulator).first.row;
            const std::size_t last_row = ordered_cells(*from_emulator).second.row;
            if (old_type == SelectionType::Lines) {
                found = TerminalViewportSelection{0, first_row, last_column, last_row};
            } else {
                const auto padding = first_padding_column_for_row(terminal, first_row);
                if (!padding) {
                    drop_selection(terminal);
                    return;
                }
                found = TerminalViewportSelection{std::min(*padding, last_column), first_row, last_column, last_row};
            }
        }
        selection = found;
        save_selection_to_terminal(terminal);
        return;
    }

    if (held_anchor) {
        const ResizeSelectionAnchor& anchor = *held_anchor;
        auto adjusted_column = [&](const ResizeSelectionEndpoint& e) {
            return e.at_line_end || e.column > last_column ? last_column : e.column;
        };
        const auto start_row = viewport_row_for_line_text(terminal, anchor.start.row, anchor.start.row_text);
        const auto end_row = viewport_row_for_line_text(terminal, anchor.end.row, anchor.end.row_text);
        // Row 0 is a filler for an end that was not found; the branches below use only the cells
        // of ends that were.
        const ViewportCell start{adjusted_column(anchor.start), start_row.value_or(0)};
        const ViewportCell end{adjusted_column(anchor.end), end_row.value_or(0)};
        std::optional<TerminalViewportSelection> found;
        if (start_row && end_row) {
            found = TerminalViewportSelection{start.column, start.row, end.column, end.row};
        } else if (start_row || end_row) {
            // Which end reads first, judged by where the ends were before the resize.
            const bool end_is_later =
                anchor.end.row != anchor.start.row
                    ? anchor.end.row > anchor.start.row
                    : anchor.end.at_line_end || adjusted_column(anchor.end) >= adjusted_column(anchor.start);
            // The missing end is replaced by the edge of the grid on its side. After a drag from
            // row 3 down to row 9, finding only the end at row 5 selects from the top left cell to
            // there; finding only the start at row 5 selects from there to the bottom right cell.
            // For an upward drag the roles swap.
            const bool earlier_found = end_is_later ? start_row.has_value() : end_row.has_value();
            const ViewportCell found_cell = start_row ? start : end;
            if (earlier_found)
                found = TerminalViewportSelection{found_cell.column, found_cell.row, last_column, size.rows - 1};
            else
                found = TerminalViewportSelection{0, 0, found_cell.column, found_cell.row};
        } else {
            found = emulator_viewport_selection(terminal);
        }
        if (!found) {
            drop_selection(terminal);
            return;
        }
        selection = found;
        selection_kind = SelectionKind::Plain;
        selection_carried = false;
        save_selection_to_terminal(terminal);
        return;
    }

    const bool carried_kind = old_kind == SelectionKind::BlankArea || old_kind == SelectionKind::BlankToLineEnd ||
                              old_kind == SelectionKind::SingleCellDrag || old_kind == SelectionKind::Persistent;
    if (!restored && carried_kind && old_selection) {
        // Reached when the emulator has no selection to take over. The result is not saved to the
        // terminal; the flag below marks it as the view's alone.
        selection = carry_selection_across_resize(terminal, *old_selection, old_kind, cursor_before, cursor_after);
        if (!selection) {
            drop_selection(terminal);
            return;
        }
        selection_carried = true;
        return;
    }
    // Plain is not among the kinds carried above, so without this step a later resize could not
    // move the selection once the emulator had dropped its copy.
    if (selection_kind == SelectionKind::Plain && selection) selection_kind = SelectionKind::Persistent;
}

}  // namespace terminal_ui::view
