#pragma once
// The terminal view's own copy of the selection, in viewport cells, kept in step with the emulator's selection.
// The view's copy decides what is painted and covers what the emulator cannot keep: blank cells, a one-cell drag,
// and a finished selection after the emulator dropped its own. Next to it the view remembers the text of the rows a
// selection starts and ends on, so that the selection follows its text through scrolling and reflow.
//
// UI thread only. Every terminal call takes and releases the terminal's lock by itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "terminal_ui/runtime/terminal.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace terminal_ui::view {

using runtime::Terminal;
using runtime::TerminalPoint;

// Zero-based viewport cells; start is where the selection began, so it may lie after end.
struct TerminalViewportSelection {
    std::size_t start_column = 0;
    std::size_t start_row = 0;
    std::size_t end_column = 0;
    std::size_t end_row = 0;
    friend bool operator==(const TerminalViewportSelection&, const TerminalViewportSelection&) = default;

    // More than one cell.
    bool spans_cells() const { return start_column != end_column || start_row != end_row; }
};

struct ViewportCell {
    std::size_t column = 0;
    std::size_t row = 0;
    friend bool operator==(const ViewportCell&, const ViewportCell&) = default;
};

// The two ends in reading order (row first, then column).
std::pair<ViewportCell, ViewportCell> ordered_cells(const TerminalViewportSelection& selection);

// How the mouse selection was made: simple, a word (double click) or whole lines (triple click).
enum class SelectionType : std::uint8_t { Simple = 0, Semantic = 1, Lines = 2 };

// How the current selection came about; decides what happens to it when the emulator drops its own copy.
enum class SelectionKind : std::uint8_t {
    Plain = 0,
    BlankArea = 1,       // a gesture over blank cells only, not reaching the last column
    BlankToLineEnd = 2,  // the same, reaching the last column
    WhitespaceRun = 3,   // double click on blanks inside a row
    TrailingBlank = 4,   // double click on the blanks from the row's content end to the row's end
    SingleCellDrag = 5,  // a drag that ended on the cell where it started
    Persistent = 6,      // a finished selection of more than one cell
};

// Remembers a lines selection (or a trailing-blank one) by the text of its first row.
struct ExpansiveSelectionAnchor {
    std::string row_text;
    std::size_t first_row = 0;
    std::size_t row_span = 0;
    bool to_padding = false;  // a trailing-blank selection
    friend bool operator==(const ExpansiveSelectionAnchor&, const ExpansiveSelectionAnchor&) = default;
};

// One end of a selection before a resize, with the text of its row.
struct ResizeSelectionEndpoint {
    bool at_line_end = false;  // in the row's trailing blank on the last column
    std::size_t column = 0;
    std::string row_text;
    std::size_t row = 0;
    friend bool operator==(const ResizeSelectionEndpoint&, const ResizeSelectionEndpoint&) = default;
};

struct ResizeSelectionAnchor {
    ResizeSelectionEndpoint start;
    ResizeSelectionEndpoint end;
    friend bool operator==(const ResizeSelectionAnchor&, const ResizeSelectionAnchor&) = default;
};

// The emulator's selection clipped to the viewport, in zero-based cells.
std::optional<TerminalViewportSelection> emulator_viewport_selection(const Terminal& terminal);

// ---- Reads of the terminal's text.

// The column after a row's content when the row ends in blanks; none for a blank row and for a row whose last
// column holds a character.
std::optional<std::size_t> first_padding_column_for_row(const Terminal& terminal, std::size_t row);

// The selection moved to start at the first row's padding and to run to the last column.
std::optional<TerminalViewportSelection> normalize_right_padding_selection(const Terminal& terminal,
                                                                           const TerminalViewportSelection& selection);

// The selected text as the view paints it, row by row: trailing whitespace removed except on rows of blanks only,
// wide characters once, rows joined by "\n"; none when no row contributes.
std::optional<std::string> selected_text_from_viewport_selection(const Terminal& terminal,
                                                                 const TerminalViewportSelection& selection);

// More than one cell, every row it touches blank across the whole width, and no text once trimmed.
bool selection_projects_empty_space(const Terminal& terminal, const TerminalViewportSelection& selection);

// A selection kept across a resize by moving it with the cursor's line (`cursor_line_before` to `..._after`),
// clamped into the new grid; none when a blank or one-cell drag selection fell below the new last row.
std::optional<TerminalViewportSelection> carry_selection_across_resize(const Terminal& terminal,
                                                                       const TerminalViewportSelection& selection,
                                                                       SelectionKind kind,
                                                                       std::int32_t cursor_line_before,
                                                                       std::int32_t cursor_line_after);

class TerminalViewSelection {
public:
    std::optional<TerminalViewportSelection> selection;
    std::uint64_t selection_revision = 0;  // grows by one on every change
    SelectionType selection_type = SelectionType::Simple;
    SelectionKind selection_kind = SelectionKind::Plain;
    bool selection_in_progress = false;   // a single-click gesture, left button held
    bool selection_drag_started = false;  // the pointer moved 3 pixels with the button down
    bool selection_carried = false;       // shown although the emulator has no selection
    std::optional<TerminalPoint> selection_drag_anchor;
    std::optional<ui::Point<float>> mouse_down_position;
    std::optional<ResizeSelectionAnchor> resize_selection_anchor;
    std::optional<ExpansiveSelectionAnchor> expansive_selection_anchor;

    // ---- State and the exchange with the emulator.

    // Drops the selection and everything that describes it; false when there was nothing.
    bool clear_selection(Terminal& terminal);
    // Stores a selection made by the gesture in progress; false when it is the same one.
    bool set_selection_state(std::optional<TerminalViewportSelection> next);
    // Double click: the word the emulator finds around the cell, or the blanks around it (the whole row as a lines
    // selection when the row is blank). True when the view's selection changed.
    bool select_token_at_cell(Terminal& terminal, std::size_t column, std::size_t row);
    void save_selection_to_terminal(Terminal& terminal);
    // Takes over the emulator's selection; true whenever the emulator has one.
    bool restore_selection_from_terminal(Terminal& terminal);
    // What the grid paints, only when it is drawable.
    std::optional<TerminalViewportSelection> selection_for_paint(const Terminal& terminal) const;
    bool selection_is_drawable(const Terminal& terminal, const TerminalViewportSelection& selection) const;

    // ---- Gestures of the left button (the pointer on a grid cell, mouse reporting off).

    // A press with its click count: one cell (a gesture starts), a word or blanks, or a line. True when the
    // selection changed.
    bool begin_selection_gesture(Terminal& terminal, std::size_t column, std::size_t row, int click_count,
                                 ui::Point<float> position);
    // The pointer moved with the button held: true once when it went 3 pixels from the press.
    bool note_pointer_moved(ui::Point<float> position);
    // Extends the gesture's selection to a cell (already clamped into the grid); true when the view's selection
    // changed.
    bool extend_selection_gesture(Terminal& terminal, std::size_t column, std::size_t row);
    // The button went up: the selection is finished and its kind decided.
    void end_selection_gesture(Terminal& terminal);

    // ---- Anchors.

    std::optional<TerminalViewportSelection> restore_expansive_selection_from_anchor(
        const Terminal& terminal, ExpansiveSelectionAnchor anchor) const;
    std::optional<ResizeSelectionAnchor> capture_resize_selection_anchor_if_applicable(
        const Terminal& terminal, const TerminalViewportSelection& selection, bool projects_empty_space) const;

    // The display offset changed: the selection follows the emulator's, or its remembered first row.
    void finalize_viewport_scroll(Terminal& terminal);

    // Resizes the terminal (and so its backend) and finds the selection again in the reflowed grid.
    void resize_terminal(Terminal& terminal, runtime::TerminalGeometry geometry);

private:
    // The expansive anchor of the current selection, when it is a lines or trailing-blank one.
    std::optional<ExpansiveSelectionAnchor> expansive_anchor_for(const Terminal& terminal) const;
    void capture_anchors(const Terminal& terminal);
    // The view's selection and its kind go, and the emulator's selection with them.
    void drop_selection(Terminal& terminal);
    void remap_after_resize(Terminal& terminal, const std::optional<TerminalViewportSelection>& old_selection,
                            SelectionKind old_kind, SelectionType old_type,
                            const std::optional<ExpansiveSelectionAnchor>& new_anchor,
                            const std::optional<ResizeSelectionAnchor>& held_anchor, std::int32_t cursor_before,
                            std::int32_t cursor_after);
};

}  // namespace terminal_ui::view
