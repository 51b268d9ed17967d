// Keys, input-method text, the clipboard actions, paste and text sending, and find.

#include <algorithm>

#include "terminal_ui/keyboard/keyboard_encoding.hpp"
#include "terminal_ui/view/paste.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/window/windows.hpp"

namespace terminal_ui::view {

namespace {

// An event without text has an empty key_char; the keystroke's own field is then left at its
// default instead of being set to an empty string.
keyboard::Keystroke keystroke_of(const ui::KeyDownEvent& event) {
    keyboard::Keystroke keystroke;
    keystroke.key = event.key;
    if (!event.key_char.empty()) keystroke.key_char = event.key_char;
    keystroke.modifiers = event.modifiers;
    return keystroke;
}

// A key the keymap binds in the terminal belongs to its action, even when the action did nothing (a copy without a
// selection propagates): Ctrl+Shift+C would otherwise arrive as ^C and interrupt the running program. Which keys those
// are is the keymap's alone: a key the user moved the clear command off reaches the program again.
bool bound_in_terminal(const ui::KeyDownEvent& event, ui::App& app) {
    // The keymap is asked as if only the terminal's context were active, so a key bound for some
    // other part of the window does not count as taken here.
    const ui::KeyContext context(kTerminalKeyContext);
    const ui::ContextStack stack(std::span<const ui::KeyContext>(&context, 1));
    const auto bound = ui::keymap(app).bindings_for(ui::Keystroke::from_event(event), stack);
    // Bindings that hold everywhere are the application's commands, whose actions never pass a key on.
    return std::ranges::any_of(bound, [](const ui::KeyBinding* binding) { return binding->predicate().has_value(); });
}

}  // namespace

// ---- Shared steps of every input path.

bool TerminalView::input_preamble() {
    // Returns whether the view changed and leaves the notify to the caller, which may have more to
    // do first. Empty pastes and bound shortcuts must return before this runs, or they would lose
    // the user's selection.
    bool changed = selection_.clear_selection(*terminal_);
    // The fraction of a line left over from pixel scrolling belongs to the old position; kept, it
    // would make the next wheel movement jump early.
    scroll_remainder_ = 0;
    if (terminal_->scroll_to_bottom()) {
        // The scroll moved the rows under the view, so the view's copy of the selection is read
        // back from the terminal, and the revision tells users of the selection that it is a new
        // one.
        selection_.restore_selection_from_terminal(*terminal_);
        ++selection_.selection_revision;
        changed = true;
    }
    return changed;
}

// Sends the bytes and nothing else. Typed or pasted input needs input_preamble first; mouse
// reports and wheel keys come here without it, so they neither clear the selection nor scroll.
void TerminalView::write_to_backend(std::string_view bytes) { terminal_->backend().write(bytes); }

// ---- Keyboard.

void TerminalView::on_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<TerminalView>& cx) {
    // The key is offered in a fixed order: the focused find input, Escape for an open find bar,
    // completion, the keymap's bindings, and last the encoder for the program. Each stage that
    // takes the key returns, so moving a stage changes who wins a shared key.
    const keyboard::Keystroke keystroke = keystroke_of(event);

    // The pointer leads to a slot shared with the find overlay and must not be null; the slot may
    // be empty, and its handle is weak, so it is upgraded before it is compared with the window's
    // focus.
    if (*find_input_focus_) {
        if (auto input = (*find_input_focus_)->upgrade(); input && window.is_focused(*input)) {
            if (find_.open && keystroke.key == "escape") {
                close_find(window, cx);
                window.stop_propagation();
            }
            return;  // the key belongs to the find input
        }
    }
    // Here the terminal has the focus, not the find input. Escape closes the bar and is kept from
    // the program; as this comes before completion, a completion list open at the same time does
    // not see this Escape.
    if (keystroke.key == "escape" && find_.open) {
        find_.open = false;
        find_.dirty = false;
        ++find_.revision;
        window.focus(focus_handle_);
        cx.notify();
        window.stop_propagation();
        return;
    }

    // The outcome's parts are independent: a key may change the list, accept a suggestion, be
    // consumed, or do several of these at once, so each is checked on its own.
    const AutocompleteKeyOutcome completion = autocomplete_.handle_autocomplete_key(keystroke, *terminal_);
    if (completion.render) cx.notify();
    if (!completion.accepted_bytes.empty()) {
        // The accepted text goes out before the acceptance is finished, as send_text may itself
        // mark the command line as changed. The request that finish_acceptance may return is then
        // awaited like one sent on a wake.
        send_text(completion.accepted_bytes, cx);
        send_autocomplete_request(autocomplete_.finish_acceptance(*terminal_, completion), cx);
    }
    if (completion.consumed) {
        window.stop_propagation();
        return;
    }

    // Returns before input_preamble and without stopping the event, so a copy shortcut still finds
    // its selection.
    if (bound_in_terminal(event, cx.app())) return;

    std::optional<std::string> bytes;
    // The Super key pressed alone holds its own modifier, yet it is no Super chord: the encoder takes it, and
    // reports it in the all-keys keyboard mode (it sends nothing in the others).
    const bool lone_super = keystroke.key == "platform" && !keystroke.modifiers.function;
    if ((!keystroke.modifiers.platform && !keystroke.modifiers.function) || lone_super) {
        bytes = keyboard::keystroke_to_input(keystroke, keyboard::KeyEventType::Press, terminal_->keyboard_mode());
    } else {
        // With Super or Fn held only the special keys this encoder knows are sent. Any other chord
        // returns here, before the preamble, and leaves the selection and scroll position as they
        // were.
        bytes = keyboard::modified_special_keystroke_input(keystroke);
        if (!bytes) return;
    }

    // A key sends the view back to the live screen and ends the selection, even when it sends nothing; a modifier
    // pressed alone does neither: it is the start of Ctrl+Shift+C over a selection, or of Shift+PageUp while
    // reading the history. It still goes to the encoder, which reports it in the all-keys keyboard mode.
    const bool view_changed = ui::Keystroke::from_event(event).is_modifier_only() ? false : input_preamble();
    // Only a key that sent something is stopped. One that encodes to nothing goes on to other
    // handlers, though the preamble may already have scrolled the view, which is why the redraw
    // below stands outside this block.
    if (bytes && !bytes->empty()) {
        write_to_backend(*bytes);
        if (autocomplete_.after_key_sent(keystroke)) cx.notify();
        restart_cursor_blink(cx);
        window.stop_propagation();
    }
    if (view_changed) cx.notify();
}

void TerminalView::on_modifiers_changed(ui::Window&, ui::Context<TerminalView>& cx) {
    // The modifiers decide whether a click opens a link, so a frame is asked for while a link is
    // hovered even if the link itself is the same as before.
    if (update_hovered_link_at_position(last_mouse_position_) || hovered_link_) cx.notify();
}

// ---- Text input.

std::optional<ui::Utf16Selection> TerminalView::selected_text_range(ui::Window&, ui::Context<TerminalView>&) {
    // An empty selection at offset 0, not none: offsets from the input method thus count from the
    // terminal's cursor, which is how bounds_for_range reads them.
    return ui::Utf16Selection{{0, 0}, false};
}

std::optional<ui::Utf16Range> TerminalView::marked_text_range(ui::Window&, ui::Context<TerminalView>&) {
    return marked_text_range_;
}

std::optional<std::string> TerminalView::text_for_range(ui::Utf16Range, std::optional<ui::Utf16Range>&, ui::Window&,
                                                        ui::Context<TerminalView>&) {
    return std::nullopt;  // the view exposes no text of its own
}

void TerminalView::replace_text_in_range(std::optional<ui::Utf16Range>, std::string_view text, ui::Window&,
                                         ui::Context<TerminalView>& cx) {
    // Committed text ends the selection and any composition, even when it is empty; only the write
    // below is skipped then. The replacement range is ignored, since the view holds no text to
    // replace.
    if (input_preamble()) cx.notify();
    if (marked_text_range_) {
        marked_text_range_.reset();
        cx.notify();
    }
    if (text.empty()) return;
    write_to_backend(text);
    restart_cursor_blink(cx);
}

void TerminalView::replace_and_mark_text_in_range(std::optional<ui::Utf16Range>, std::string_view text,
                                                  std::optional<ui::Utf16Range> selected, ui::Window&,
                                                  ui::Context<TerminalView>& cx) {
    // Text still being composed is neither sent to the program nor stored; only the range that
    // came with it is remembered. Empty text means the composition was cancelled.
    if (text.empty()) {
        if (marked_text_range_) {
            marked_text_range_.reset();
            cx.notify();
        }
        return;
    }
    if (marked_text_range_ != selected) {
        marked_text_range_ = selected;
        cx.notify();
    }
}

void TerminalView::unmark_text(ui::Window&, ui::Context<TerminalView>& cx) {
    // Drops the composition's range without sending anything; the committed text arrives through
    // replace_text_in_range.
    if (!marked_text_range_) return;
    marked_text_range_.reset();
    cx.notify();
}

std::optional<ui::Bounds> TerminalView::bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds,
                                                         ui::Window& window, ui::Context<TerminalView>& cx) {
    const std::optional<TerminalLayout> layout = terminal_layout(window, cx);
    if (!layout) return std::nullopt;
    const runtime::TerminalPoint cursor = terminal_->cursor_position();
    // The cursor is held inside the grid: with 80 columns a cursor at column 80 counts as 79, and
    // a negative line counts as row 0.
    const std::size_t column = std::min<std::size_t>(cursor.column, layout->columns - 1u);
    const std::size_t row =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(cursor.line, 0)), layout->rows - 1u);
    // The box is one cell in size however long the range is, placed range.start cells right of the
    // cursor. With the cursor at column 10, a start of 2 and cells 8 wide, it lies 96 to the right
    // of the grid's origin.
    return ui::Bounds{
        {element_bounds.origin.x + layout->origin.x + static_cast<float>(column + range.start) * layout->cell_width,
         element_bounds.origin.y + layout->origin.y + static_cast<float>(row) * layout->cell_height},
        {layout->cell_width, layout->cell_height}};
}

std::optional<std::size_t> TerminalView::character_index_for_point(ui::Point<float>, ui::Window&,
                                                                   ui::Context<TerminalView>&) {
    // No text is exposed, so no point can be matched to a character index.
    return std::nullopt;
}

// ---- Clipboard, paste and text.

void TerminalView::copy(ui::Window& window, ui::Context<TerminalView>& cx) {
    std::optional<std::string> text = selected_text();
    // Without a selection the clipboard keeps its content, and the action is passed on for another
    // handler to take.
    if (!text) {
        window.propagate_action();
        return;
    }
    ui::write_to_clipboard(cx, ui::ClipboardItem{std::move(*text), false});
}

void TerminalView::paste(ui::Context<TerminalView>& cx) {
    if (std::optional<ui::ClipboardItem> item = ui::read_from_clipboard(cx)) paste_text(item->text, cx);
}

void TerminalView::select_all(ui::Context<TerminalView>& cx) {
    // The gesture state is reset to a plain, simple selection before the terminal is asked, so
    // that the check after the restore can tell whether the restore set another kind.
    selection_.selection_type = SelectionType::Simple;
    selection_.selection_carried = false;
    selection_.selection_kind = SelectionKind::Plain;
    // Kept to notice a change that shows only in the view's copy, for the test that decides on the
    // redraw.
    const auto before = selection_.selection;
    const bool selected = terminal_->select_all();
    selection_.restore_selection_from_terminal(*terminal_);
    // A selection that covers cells and is not part of a drag becomes persistent; an empty one
    // stays plain.
    if (selection_.selection_kind == SelectionKind::Plain && !selection_.selection_in_progress &&
        selection_.selection && selection_.selection->spans_cells())
        selection_.selection_kind = SelectionKind::Persistent;
    if (selected || selection_.selection != before) {
        ++selection_.selection_revision;
        own_primary_selection(cx);
        cx.notify();
    }
}

void TerminalView::on_clear(ui::Context<TerminalView>& cx) {
    // Clears the selection and returns to the live screen while the rows they refer to still
    // exist. The result can be ignored because a frame is asked for at the end in any case.
    input_preamble();
    terminal_->clear_scrollback_and_screen();
    autocomplete_.clear_autocomplete();
    if (find_.open) {
        // The matches point at rows that are now gone, so they are searched again at once instead
        // of after the refresh delay.
        find_.dirty = true;
        refresh_find_matches(find_, *terminal_);
    }
    ++selection_.selection_revision;
    restart_cursor_blink(cx);
    cx.notify();
}

void TerminalView::scroll_page(bool up, ui::Context<TerminalView>& cx) {
    // The alternate screen keeps no scrollback, so the program gets Shift+PageUp or Shift+PageDown
    // and can page by itself.
    if (terminal_->alternate_screen_mode()) {
        keyboard::Keystroke key;
        key.key = up ? "pageup" : "pagedown";
        key.modifiers.shift = true;
        const auto bytes = keyboard::keystroke_to_input(key, keyboard::KeyEventType::Press, terminal_->keyboard_mode());
        if (bytes && !bytes->empty()) write_to_backend(*bytes);
        return;
    }
    // A page is one line less than the screen, so that one line stays in sight as a guide: 24
    // lines scroll by 23. The floor of 2 makes a one-line screen still scroll by 1.
    const auto page = static_cast<std::int32_t>(std::max<std::uint16_t>(terminal_->size().lines, 2) - 1);
    scroll_remainder_ = 0;
    if (terminal_->scroll_display(up ? page : -page)) {
        finalize_viewport_scroll();
        cx.notify();
    }
}

void TerminalView::zoom_font(int step, ui::Window& window, ui::Context<TerminalView>& cx) {
    // The zoom is stored as a difference from the configured size. Shown at 16 with a zoom of 2,
    // the configured size is 14; a step of 1 wants 17 and stores 3. A later change of the
    // configured size therefore keeps the zoom.
    const float shown = current_font_size(window, cx);
    const float configured = shown - font_zoom_;
    const float wanted = std::clamp(shown + static_cast<float>(step), kMinZoomedFontSize, kMaxZoomedFontSize);
    // At either limit the clamp gives back the shown size, and the render cache is spared.
    if (wanted == shown) return;
    font_zoom_ = wanted - configured;
    reset_render_cache();
    cx.notify();
}

void TerminalView::reset_font_zoom(ui::Context<TerminalView>& cx) {
    if (font_zoom_ == 0) return;
    font_zoom_ = 0;
    reset_render_cache();
    cx.notify();
}

void TerminalView::paste_text(std::string_view text, ui::Context<TerminalView>& cx) {
    // An empty clipboard must not cost the user the selection or the place in the history.
    if (text.empty()) return;
    const bool changed = input_preamble();
    // The mode is read at the moment of pasting, since the program can switch bracketed paste on
    // and off at any time.
    write_to_backend(paste_bytes(text, terminal_->bracketed_paste_mode()));
    autocomplete_.mark_autocomplete_input_changed();
    restart_cursor_blink(cx);
    if (changed) cx.notify();
}

void TerminalView::send_text(std::string_view text, ui::Context<TerminalView>& cx) {
    if (text.empty()) return;
    const bool changed = input_preamble();
    // Text sent from outside the input method ends a composition in progress.
    if (marked_text_range_) {
        marked_text_range_.reset();
        cx.notify();
    }
    write_to_backend(text);
    if (sent_text_changes_command_line(text)) autocomplete_.mark_autocomplete_input_changed();
    restart_cursor_blink(cx);
    if (changed) cx.notify();
}

void TerminalView::run_text(std::string_view text, ui::Context<TerminalView>& cx) {
    if (text.empty()) return;
    // Goes through send_text so that the command gets the same preamble and completion handling as
    // any other sent text.
    send_text(run_text_bytes(text), cx);
}

// ---- Find.

void TerminalView::refresh_and_reveal(bool clear_selection_on_move) {
    // The matches are brought up to date first, because the reveal scrolls to the current one.
    refresh_find_matches(find_, *terminal_);
    std::optional<std::size_t> rows;
    // Before the first layout there are no metrics, and the reveal gets no row count.
    if (grid_metrics_) rows = grid_metrics_->lines;
    // True means the view scrolled, so the selection and the hovered link have to be matched to
    // the new rows. A caller's wish to drop the selection applies only in that case.
    if (reveal_current_find_match(find_, *terminal_, rows)) {
        finalize_viewport_scroll();
        if (clear_selection_on_move) selection_.clear_selection(*terminal_);
    }
}

void TerminalView::open_find_bar() {
    // Raised even when the bar is already open, so that opening it again can bring the focus back
    // to its input; the general revision changes only when the bar really opens.
    ++find_.focus_revision;
    if (!find_.open) {
        find_.open = true;
        find_.dirty = true;
        ++find_.revision;
    }
}

void TerminalView::open_find(ui::Context<TerminalView>& cx) {
    open_find_bar();
    refresh_and_reveal(false);
    cx.notify();
}

void TerminalView::find_next(ui::Context<TerminalView>& cx) { step_find(true, cx); }

void TerminalView::find_previous(ui::Context<TerminalView>& cx) { step_find(false, cx); }

void TerminalView::step_find(bool forward, ui::Context<TerminalView>& cx) {
    // With the bar closed, the first step opens it and shows the current match instead of moving
    // past it.
    if (!find_.open) return open_find(cx);
    // Stepping works on an index into the matches, so they must be current before it moves.
    refresh_find_matches(find_, *terminal_);
    if (!(forward ? select_next_find_match(find_) : select_previous_find_match(find_))) return;
    refresh_and_reveal(false);
    cx.notify();
}

void TerminalView::close_find(ui::Window& window, ui::Context<TerminalView>& cx) {
    if (find_.open) {
        find_.open = false;
        // With the dirty mark gone, a delayed refresh that is still waiting finds nothing to do.
        find_.dirty = false;
        ++find_.revision;
    }
    window.focus(focus_handle_);
    cx.notify();
}

void TerminalView::set_find_query(std::string query, ui::Context<TerminalView>& cx) {
    // The same text reported again must not scroll the view or clear a selection.
    if (query == find_.query) return;
    find_.query = std::move(query);
    find_.dirty = true;
    // A new query that scrolls to a match clears the selection; opening, stepping and the two
    // toggles keep it.
    refresh_and_reveal(true);
    cx.notify();
}

void TerminalView::toggle_find_case_sensitive(ui::Context<TerminalView>& cx) {
    find_.case_sensitive = !find_.case_sensitive;
    find_.dirty = true;
    refresh_and_reveal(false);
    cx.notify();
}

void TerminalView::toggle_find_whole_word(ui::Context<TerminalView>& cx) {
    find_.whole_word = !find_.whole_word;
    find_.dirty = true;
    refresh_and_reveal(false);
    cx.notify();
}

TerminalFindOverlayState TerminalView::find_overlay_state(ui::Context<TerminalView>& cx) const {
    TerminalFindOverlayState state;
    state.query = find_.query;
    state.input_focus = find_input_focus_;
    // The callbacks hold the view weakly, so an overlay that outlives it neither keeps it alive
    // nor calls into it.
    auto weak = cx.weak_entity();
    state.on_query_change = [weak](std::string text, ui::Window&, ui::App& app) {
        weak.update(app, [&](TerminalView& v, ui::Context<TerminalView>& c) { v.set_find_query(std::move(text), c); });
    };
    state.on_toggle_case_sensitive = [weak](ui::Window&, ui::App& app) {
        weak.update(app, [](TerminalView& v, ui::Context<TerminalView>& c) { v.toggle_find_case_sensitive(c); });
    };
    state.on_toggle_whole_word = [weak](ui::Window&, ui::App& app) {
        weak.update(app, [](TerminalView& v, ui::Context<TerminalView>& c) { v.toggle_find_whole_word(c); });
    };
    // Counted from 1 for display: index 0 gives 1, and 0 stands for no current match.
    state.current_match_number = find_.current_match ? *find_.current_match + 1 : 0;
    state.match_count = find_.matches.size();
    state.revision = find_.revision;
    state.focus_revision = find_.focus_revision;
    state.grid_bounds = grid_bounds_;
    state.case_sensitive = find_.case_sensitive;
    state.whole_word = find_.whole_word;
    return state;
}

void TerminalView::request_deferred_find_refresh(ui::Context<TerminalView>& cx) {
    if (!find_.open || find_.query.empty()) return;
    // Marked before the check for a waiting task, so that output arriving during the delay is
    // covered by the refresh already under way: three wakes within one delay cost one search.
    find_.dirty = true;
    if (find_refresh_task_) return;
    find_refresh_task_ = cx.spawn([](ui::WeakEntity<TerminalView> self, ui::App& app) -> ui::Task<void> {
        co_await ui::Timer::after(kFindRefreshDelay);
        self.update(app, [](TerminalView& v, ui::Context<TerminalView>& c) {
            // Released first, and also when the bar has been closed meanwhile; otherwise the check
            // above would hold back each later refresh.
            v.find_refresh_task_.reset();
            if (v.find_.open && v.find_.dirty) {
                refresh_find_matches(v.find_, *v.terminal_);
                c.notify();
            }
        });
    });
}

}  // namespace terminal_ui::view
