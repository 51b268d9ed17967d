// Pointer input: mouse reports while the program asked for them, otherwise selection gestures, click-to-move, links,
// the context menu's anchor and wheel scrolling; and the link under the pointer.

#include <algorithm>
#include <cmath>
#include <limits>

#include "terminal_ui/keyboard/keyboard_encoding.hpp"
#include "terminal_ui/view/context_menu.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/window/windows.hpp"

namespace terminal_ui::view {

namespace {

using mouse_protocol::MouseReportKind;

// Buttons without a code here are left out of press and release reports, and a move with one held
// is reported as plain motion.
std::optional<std::uint8_t> button_code(ui::MouseButton button) {
    switch (button) {
        case ui::MouseButton::left:
            return mouse_protocol::mouse_button::kLeft;
        case ui::MouseButton::middle:
            return mouse_protocol::mouse_button::kMiddle;
        case ui::MouseButton::right:
            return mouse_protocol::mouse_button::kRight;
        default:
            return std::nullopt;
    }
}

std::int32_t saturating_lines(double lines) {
    // NaN would pass through the clamp, and casting it to an integer is undefined. Other values
    // lose their fraction towards zero, so 2.7 gives 2 and -2.7 gives -2, and huge ones stop at
    // the integer limits.
    if (std::isnan(lines)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(lines), double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// Opening a link: the platform modifier, or Ctrl as Linux terminals use it (Super+click belongs to the window
// manager on most desktops).
bool is_link_click(const ui::Modifiers& m) { return m.platform || (m.control && !m.alt && !m.shift); }

}  // namespace

std::optional<ViewportCell> TerminalView::cell_at(ui::Point<float> position) const {
    // Gives no cell for a point off the grid; on_mouse_down asks for the nearest cell itself when
    // a selection may start from the padding.
    return cell_at_position(position, grid_bounds_, config_.padding, grid_metrics_);
}

links::LinkContext TerminalView::link_context() const {
    links::LinkContext context;
    context.working_directory = working_directory_;
    // A path printed over a remote connection names a file on another machine, so local paths
    // count only for a local backend.
    context.local_paths = terminal_->backend().autocomplete_backend() == runtime::AutocompleteBackendKind::Local;
    return context;
}

void TerminalView::send_mouse_event(MouseReportKind kind, std::uint8_t button, ViewportCell cell,
                                    ui::Modifiers modifiers, ui::Context<TerminalView>& cx) {
    // The encoder decides by the mode the program has set. Callers may offer each kind of event,
    // and one that gives no bytes is dropped without restarting the cursor's blink.
    const auto bytes = mouse_protocol::encode_mouse_report(terminal_->mouse_mode(), kind, button, cell.column, cell.row,
                                                           {modifiers.shift, modifiers.alt, modifiers.control});
    if (!bytes) return;
    write_to_backend(*bytes);
    restart_cursor_blink(cx);
}

void TerminalView::finalize_viewport_scroll() {
    selection_.finalize_viewport_scroll(*terminal_);
    // The text moved under a resting pointer, so the link beneath it may be another one. The
    // result is not used: callers ask for a frame themselves after a scroll.
    update_hovered_link_at_position(last_mouse_position_);
}

bool TerminalView::update_hovered_link_at_position(std::optional<ui::Point<float>> position) {
    // Stored even when no link is found, since scrolling and modifier changes look again at this
    // place without a new pointer event.
    last_mouse_position_ = position;
    std::optional<HoveredLink> candidate;
    // There is no hover while the program owns the mouse or a selection is being dragged; a link
    // shown before is then dropped by the comparison below.
    if (!terminal_->mouse_mode().active && !selection_.selection_in_progress && position) {
        if (auto cell = cell_at(*position))
            candidate = hovered_link_at_cell(*terminal_, cell->column, cell->row, link_context());
    }
    // Returns true only for a real change, so moving within one link draws no frames.
    if (candidate == hovered_link_) return false;
    hovered_link_ = std::move(candidate);
    return true;
}

void TerminalView::open_link(const HoveredLink& link, ui::App& app) {
    // A link that can only be copied does nothing on a click; the desktop's own refusal is not the terminal's to show.
    (void)open_terminal_link(app, link.url);
}

bool TerminalView::move_cursor_to_clicked_cell(ViewportCell cell, ui::Context<TerminalView>& cx) {
    const AutocompleteState& completion = autocomplete_.state();
    // The shell's prompt marks and the anchors kept by completion tell where the editable command
    // line begins.
    CommandLineMarks marks;
    marks.prompt_phase = prompt_phase_;
    marks.input_start_column = completion.prompt_end_column;
    marks.prompt_anchors = completion.input_anchors;
    const std::optional<std::string> moves = click_to_move_sequence(*terminal_, cell.column, cell.row, marks);
    // No value means the click is not one that moves the cursor, and the caller finishes it as a
    // selection. An empty string means it is handled with nothing to send, so the result is still
    // true.
    if (!moves) return false;
    if (!moves->empty()) {
        write_to_backend(*moves);
        // On the alternate screen the keys go to a full-screen program, not to the shell's command
        // line that completion follows.
        if (!terminal_->alternate_screen_mode()) autocomplete_.mark_autocomplete_input_changed();
    }
    restart_cursor_blink(cx);
    return true;
}

void TerminalView::on_mouse_down(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<TerminalView>& cx) {
    window.focus(focus_handle_);
    const std::optional<ViewportCell> cell = cell_at(event.position);

    // Tested before the mouse mode, so links can be opened even while a program receives the
    // mouse. The link is looked up afresh, because in that mode no hover is kept.
    if (event.button == ui::MouseButton::left && is_link_click(event.modifiers) && cell) {
        if (auto link = hovered_link_at_cell(*terminal_, cell->column, cell->row, link_context())) {
            hovered_link_ = *link;
            last_mouse_position_ = event.position;
            open_link(*link, cx);
            cx.notify();
            return;
        }
    }

    // From here the press belongs to the program. It is consumed even when it hits no cell or its
    // button has no code, so no selection, paste or menu starts beside the program's own handling.
    if (terminal_->mouse_mode().active) {
        const bool had_hover = hovered_link_.has_value();
        hovered_link_.reset();
        last_mouse_position_.reset();
        if (auto code = button_code(event.button); code && cell)
            send_mouse_event(MouseReportKind::Press, *code, *cell, event.modifiers, cx);
        if (had_hover) cx.notify();
        return;
    }

    if (event.button == ui::MouseButton::left) {
        // A press on the padding starts from the nearest cell: a drag begun just left of the first column selects
        // from it, as one begun on it does.
        press_on_padding_ = !cell;
        // The last argument asks for the nearest cell instead of none; press_on_padding_ remembers
        // the difference, so that a mere click there does not move the shell's cursor.
        const std::optional<ViewportCell> start =
            cell ? cell : cell_at_position(event.position, grid_bounds_, config_.padding, grid_metrics_, true);
        // When even the nearest cell cannot be found, the press only ends an existing selection.
        if (!start) {
            if (selection_.clear_selection(*terminal_)) cx.notify();
            return;
        }
        // Remembered before the reset, because a vanished link needs a frame even if the selection
        // did not change.
        const bool had_hover = hovered_link_.has_value();
        hovered_link_.reset();
        last_mouse_position_.reset();
        const bool changed = selection_.begin_selection_gesture(*terminal_, start->column, start->row,
                                                                event.click_count, event.position);
        // A double or triple click has made its selection with the press.
        if (event.click_count >= 2) own_primary_selection(cx);
        if (changed || had_hover) cx.notify();
    } else if (event.button == ui::MouseButton::middle) {
        // The primary selection (what was last selected here or in another program), pasted as a paste is:
        // bracketed where the program asked for it.
        if (std::optional<ui::ClipboardItem> item = ui::read_from_primary(cx)) paste_text(item->text, cx);
        window.stop_propagation();
    } else if (event.button == ui::MouseButton::right) {
        // The menu offers the link under the pointer. Its items are those of the latest render, so it opens once
        // the frame that sees this hover has been drawn; a menu still open is replaced at the new point.
        if (update_hovered_link_at_position(event.position)) cx.notify();
        window.on_next_frame(
            [menu = context_menu_, at = event.position](ui::Window& w, ui::App& a) { menu.show_at(at, w, a); });
        window.stop_propagation();
    }
}

void TerminalView::on_mouse_up(const ui::MouseUpEvent& event, ui::Context<TerminalView>& cx) {
    const std::optional<std::uint8_t> code = button_code(event.button);
    // The other buttons have no meaning here, neither for the program nor for the selection.
    if (!code) return;
    const std::optional<ViewportCell> cell = cell_at(event.position);
    // The mode is read anew: if the program took the mouse between press and release, the release
    // goes to it and the gesture is not finished here.
    if (terminal_->mouse_mode().active) {
        if (cell) send_mouse_event(MouseReportKind::Release, *code, *cell, event.modifiers, cx);
        return;
    }
    // Only the left button ends a gesture, and only if its press began one; the release after a
    // link click stops here.
    if (event.button != ui::MouseButton::left || !selection_.selection_in_progress) return;

    // A single click without a drag may move the shell's cursor. That call stands last in the
    // condition because it already sends the keys; tested earlier, it would send them for drags
    // and double clicks too.
    if (!selection_.selection_drag_started && selection_.selection_type == SelectionType::Simple && cell &&
        !press_on_padding_ && move_cursor_to_clicked_cell(*cell, cx)) {
        selection_.clear_selection(*terminal_);
        update_hovered_link_at_position(event.position);
        // This path does not reach end_selection_gesture, so the drag's state is reset by hand;
        // left in place, it could make the next movement extend a finished gesture.
        selection_.selection_drag_started = false;
        selection_.mouse_down_position.reset();
        selection_.selection_drag_anchor.reset();
        cx.notify();
        return;
    }
    // The gesture ends before the hover is looked up, since no link is found while a selection is
    // in progress.
    selection_.end_selection_gesture(*terminal_);
    own_primary_selection(cx);
    update_hovered_link_at_position(event.position);
    cx.notify();
}

void TerminalView::own_primary_selection(ui::App& app) const {
    // A click that selected nothing must not replace what another program put in the primary
    // selection.
    if (std::optional<std::string> text = selected_text(); text && !text->empty()) {
        ui::write_to_primary(app, ui::ClipboardItem{std::move(*text), false});
    }
}

void TerminalView::on_mouse_move(const ui::MouseMoveEvent& event, ui::Context<TerminalView>& cx) {
    if (terminal_->mouse_mode().active) {
        const bool had_hover = hovered_link_.has_value();
        hovered_link_.reset();
        last_mouse_position_.reset();
        if (auto cell = cell_at(event.position)) {
            // A held button makes this a drag report, otherwise it is plain motion with button 0.
            // Whether the program wanted either is left to the encoder.
            const std::optional<std::uint8_t> held =
                event.pressed_button ? button_code(*event.pressed_button) : std::nullopt;
            if (held)
                send_mouse_event(MouseReportKind::Drag, *held, *cell, event.modifiers, cx);
            else
                send_mouse_event(MouseReportKind::Motion, 0, *cell, event.modifiers, cx);
        }
        if (had_hover) cx.notify();
        return;
    }

    // Without a gesture in progress, movement only updates the link under the pointer.
    if (!selection_.selection_in_progress) {
        if (update_hovered_link_at_position(event.position)) cx.notify();
        return;
    }

    bool changed = selection_.note_pointer_moved(event.position);
    // Without cell sizes neither the scrolling at the edges nor the cell under the pointer can be
    // worked out.
    if (!grid_metrics_) {
        if (changed) cx.notify();
        return;
    }
    const runtime::TerminalGeometry& metrics = *grid_metrics_;
    const ui::Point<float> origin = grid_origin(grid_bounds_, config_.padding);
    // At least 1, as it is used as a divisor below.
    const float line_height = std::max(metrics.cell_height, 1.0f);
    const float local_y = event.position.y - origin.y;
    const float height = static_cast<float>(metrics.lines) * metrics.cell_height;
    const float width = static_cast<float>(metrics.columns) * metrics.cell_width;
    std::int32_t scroll = 0;
    if (local_y < 0)
        scroll = std::max(1, saturating_lines(std::ceil(-local_y / line_height)));
    else if (local_y >= height)
        scroll = -std::max(1, saturating_lines(std::ceil((local_y - height) / line_height)));
    // Scrolled before the selection is extended, so that the cell found below refers to the rows
    // now in view.
    if (scroll != 0 && terminal_->scroll_display(scroll)) changed = true;

    if (selection_.selection_drag_anchor && width > 0 && height > 0) {
        constexpr float kJustInside = 1.1920929e-7f;
        // A pointer outside the grid is drawn back to its edge, so a drag beyond the window still
        // selects up to the first or last cell.
        const float x = std::clamp(event.position.x - origin.x, 0.0f, width - kJustInside);
        const float y = std::clamp(local_y, 0.0f, height - kJustInside);
        // The min guards the far edge: with 100 columns 8 wide, an x that rounds to 800 would give
        // column 100 and is cut to 99.
        const std::size_t column =
            std::min<std::size_t>(metrics.columns - 1u, static_cast<std::size_t>(x / metrics.cell_width));
        const std::size_t row =
            std::min<std::size_t>(metrics.lines - 1u, static_cast<std::size_t>(y / metrics.cell_height));
        if (selection_.extend_selection_gesture(*terminal_, column, row)) changed = true;
    }
    if (changed) cx.notify();
}

void TerminalView::on_scroll_wheel(const ui::ScrollWheelEvent& event, ui::Context<TerminalView>& cx) {
    // A positive delta turns the wheel away from the user: towards older lines.
    const double delta = static_cast<double>(event.delta.y);
    std::int32_t lines = 0;
    if (event.in_lines) {
        lines = saturating_lines(delta);
    } else {
        const double total = delta + scroll_remainder_;
        const double line_height = grid_metrics_ ? std::max(grid_metrics_->cell_height, 1.0f) : 18.0;
        lines = saturating_lines(total / line_height);
        scroll_remainder_ = static_cast<float>(total - static_cast<double>(lines) * line_height);
    }
    // Too little for a line yet; the remainder has already been stored for the next event.
    if (lines == 0) return;

    const std::optional<ViewportCell> cell = cell_at(event.position);
    // A wheel turn off the grid has no cell to report, so it goes on to the ordinary scrolling
    // below even in mouse mode.
    if (terminal_->mouse_mode().active && cell) {
        const bool had_hover = hovered_link_.has_value();
        hovered_link_.reset();
        last_mouse_position_.reset();
        const MouseReportKind kind = lines > 0 ? MouseReportKind::WheelUp : MouseReportKind::WheelDown;
        // One report goes out for each line, 10 at most, so a fast turn does not flood the
        // program. The widening comes before the abs because the smallest 32-bit value has no
        // positive counterpart.
        const std::int64_t reports = std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(lines)), 10);
        for (std::int64_t i = 0; i < reports; ++i) send_mouse_event(kind, 0, *cell, event.modifiers, cx);
        if (had_hover) cx.notify();
        return;
    }
    if (terminal_->alternate_scroll_mode()) {
        // A full-screen program (`less`, `man`) scrolls by the cursor keys the wheel stands for, a line a key.
        keyboard::Keystroke arrow;
        arrow.key = lines > 0 ? "up" : "down";
        const std::optional<std::string> bytes =
            keyboard::keystroke_to_input(arrow, keyboard::KeyEventType::Press, terminal_->keyboard_mode());
        if (!bytes || bytes->empty()) return;
        std::string sent;
        // The keys are gathered into a single write, at most 100 of them.
        for (std::int32_t i = 0, n = std::min<std::int32_t>(std::abs(lines), 100); i < n; ++i) sent += *bytes;
        write_to_backend(sent);
        return;
    }
    // False means the view could not move, as at the end of the history, and neither the hover nor
    // the frame needs work.
    if (terminal_->scroll_display(lines)) {
        finalize_viewport_scroll();
        cx.notify();
    }
}

void TerminalView::on_mouse_exit(ui::Context<TerminalView>& cx) {
    // The position is forgotten along with the link; otherwise a later scroll or modifier change
    // would bring back a hover for a pointer that has left.
    if (hovered_link_) {
        hovered_link_.reset();
        last_mouse_position_.reset();
        cx.notify();
    } else if (last_mouse_position_) {
        last_mouse_position_.reset();
        cx.notify();
    }
}

void TerminalView::scroll_to_offset(float offset, ui::Context<TerminalView>& cx) {
    const runtime::ScrollState scroll = terminal_->scroll_state();
    const double line_height = grid_metrics_ ? std::max(grid_metrics_->cell_height, 1.0f) : 18.0;
    const double lines = std::round(
        std::clamp(static_cast<double>(offset) / line_height, 0.0, static_cast<double>(scroll.history_size)));
    const auto target = static_cast<std::int64_t>(scroll.history_size) - static_cast<std::int64_t>(lines);
    const std::int64_t delta = std::min<std::int64_t>(target, static_cast<std::int64_t>(scroll.history_size)) -
                               static_cast<std::int64_t>(scroll.display_offset);
    if (delta != 0 && terminal_->scroll_display(static_cast<std::int32_t>(delta))) {
        finalize_viewport_scroll();
        cx.notify();
    }
}

void TerminalView::set_grid_bounds(ui::Bounds bounds, ui::Context<TerminalView>& cx) {
    // Unchanged bounds ask for no frame, so they can be reported over and over without causing
    // redraws.
    if (grid_bounds_ == bounds) return;
    grid_bounds_ = bounds;
    cx.notify();
}

}  // namespace terminal_ui::view
