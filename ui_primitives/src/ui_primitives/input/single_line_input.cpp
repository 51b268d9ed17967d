/*
 * Turns keystrokes, mouse presses and input-method calls into operations on the editing core, and
 * builds the element tree that shows the result. The listeners hold the view by a weak handle, so
 * they do not keep it alive. User edits end in `changed`, which tells the owner and asks for a
 * re-render; loading and wiping by the owner go round it. Offsets come in three kinds: bytes of
 * the content, bytes of the displayed text (different when masked) and UTF-16 units for the input
 * method. Mapping between text and screen relies on the layout and bounds of the last paint.
 */
#include "ui_primitives/input/single_line_input.hpp"

#include <algorithm>
#include <limits>

#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/cursor_blink/cursor_blink.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/input/text_element.hpp"
#include "ui_primitives/text_input_core/view_wiring.hpp"
#include "ui_primitives/text_utils/words.hpp"

namespace ui_primitives::input {

using text_input_core::EditKind;
using text_input_core::TextInputSnapshot;

namespace {

// The UTF-8 bytes of one code point. The masking code needs their number as well: it is the width
// of one cluster in the displayed text.
std::string encode(char32_t c) {
    std::string out;
    quorvane_core::append_utf8(out, c);
    return out;
}

// Registers the bubble-phase listener of action A that runs `method` on the view while it lives; the action stops
// there whatever the method did.
template <typename A>
void listen(ui::Div& root, const ui::WeakEntity<SingleLineInput>& weak,
            void (SingleLineInput::*method)(const A&, ui::Window&, ui::Context<SingleLineInput>&)) {
    root.on_action<A>([weak, method](const A& action, ui::Window& window, ui::App& app) {
        weak.update(app,
                    [&](SingleLineInput& v, ui::Context<SingleLineInput>& cx) { (v.*method)(action, window, cx); });
    });
}

}  // namespace

// The result's length depends on the number of clusters, not on the content's bytes: "aé" is 3
// bytes in 2 clusters, and with the default mask of 3 bytes it gives 6 bytes.
// `display_byte_to_content_byte` and `layout_byte_for_content_byte` count on this fixed width per
// cluster.
std::string masked_display_text(std::string_view content, char32_t mask_char) {
    const std::string mask = encode(mask_char);
    const std::size_t clusters = text_utils::grapheme_count(content);
    std::string out;
    out.reserve(clusters * mask.size());
    for (std::size_t i = 0; i < clusters; ++i) out += mask;
    return out;
}

// Divides by the mask's byte length, so `mask_char` must encode to at least one byte. With the
// 3-byte default mask and the content "aé" (clusters at 0 and 1, size 3), display 4 gives (4 + 1)
// / 3 = 1 and so content byte 1, while display 5 gives 6 / 3 = 2, past the last cluster, and so 3.
std::size_t display_byte_to_content_byte(std::string_view content, char32_t mask_char, std::size_t display) {
    const std::size_t n = encode(mask_char).size();
    // Adding half a mask turns the division below into rounding to the nearest. The sum stops at
    // the largest value instead of wrapping, as a wrapped sum would send a huge offset to the
    // start of the text rather than its end.
    const std::size_t sum = display > std::numeric_limits<std::size_t>::max() - n / 2
                                ? std::numeric_limits<std::size_t>::max()
                                : display + n / 2;
    const std::size_t k = sum / n;
    const std::vector<std::size_t> starts = text_utils::grapheme_starts(content);
    return k < starts.size() ? starts[k] : content.size();
}

// The focus handle belongs to the core, which `render` and the mouse and menu code below ask for
// it, so there is one handle for the whole life of the field.
SingleLineInput::SingleLineInput(ui::App& app) : core(TextInputCore::create(ui::FocusHandle(), app)) {
    core.focus_handle.tab_stop(true);
}

void SingleLineInput::set_placeholder(SharedText text, ui::Context<SingleLineInput>& cx) {
    core.placeholder = std::move(text);
    cx.notify();
}

// Goes straight to the core and not through `changed`, so an owner can load a value without
// hearing its own callback.
void SingleLineInput::set_content_silent(SharedText text, ui::Context<SingleLineInput>& cx) {
    core.replace_content(std::move(text));
    core.pause_blink();
    cx.notify();
}

void SingleLineInput::wipe_secret(ui::Context<SingleLineInput>& cx) {
    core.wipe();
    // The scroll position and the layout describe the text just wiped. Without a layout,
    // `index_for_mouse_position` answers 0 and `bounds_for_range` nothing until the next paint.
    // The reset gives up this view's share of the layout; another holder of the pointer would
    // still keep it.
    scroll_offset = 0;
    last_layout.reset();
    cx.notify();
}

// The builders work on an rvalue, such as a field just constructed, and move the whole object into
// the result, so the object they were called on must not be used afterwards. Each replaces what
// was set before; a second `on_change` does not add a listener.
SingleLineInput SingleLineInput::on_change(TextCallback callback) && {
    core.on_change = std::move(callback);
    return std::move(*this);
}
SingleLineInput SingleLineInput::on_submit(TextCallback callback) && {
    core.on_submit = std::move(callback);
    return std::move(*this);
}
SingleLineInput SingleLineInput::cursor_color(text_input_core::ColorProvider provider) && {
    core.cursor_color = std::move(provider);
    return std::move(*this);
}
SingleLineInput SingleLineInput::selection_color(text_input_core::ColorProvider provider) && {
    core.selection_color = std::move(provider);
    return std::move(*this);
}
SingleLineInput SingleLineInput::placeholder_color(text_input_core::ColorProvider provider) && {
    core.placeholder_color = std::move(provider);
    return std::move(*this);
}

// ---- Mouse mapping.

std::size_t SingleLineInput::layout_byte_for_content_byte(std::size_t offset) const {
    if (!masked) return offset;
    // Counts the clusters that start before `offset`. For "aé" with a 3-byte mask, content byte 1
    // has one start before it and maps to 3, and byte 3 has two and maps to 6. An offset inside a
    // cluster counts that cluster in full, so the answer never falls inside a mask character.
    const std::vector<std::size_t> starts = text_utils::grapheme_starts(core.content);
    const auto before =
        static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    return before * encode(mask_char).size();
}

// Gives a byte offset in the content. Empty content and a field not yet painted both give 0, so
// callers need no check of their own. Above the field counts as the start of the text and below it
// as the end, which lets a drag leave the field vertically and still select to either end.
std::size_t SingleLineInput::index_for_mouse_position(ui::Point<float> p) const {
    if (core.content.empty() || !last_bounds || !last_layout) return 0;
    if (p.y < last_bounds->top()) return 0;
    if (p.y > last_bounds->bottom()) return core.content.size();
    // The layout measures from the start of the whole line, so the part scrolled out at the left
    // is added back: a pointer 30 into the field with a scroll of 50 lies at 80 in the line.
    const float x = p.x - last_bounds->left() + scroll_offset;
    const std::size_t display = last_layout->closest_index_for_x(x);
    // The layout's index refers to the displayed text, which equals the content unless masked;
    // only then must it be translated.
    return masked ? display_byte_to_content_byte(core.content, mask_char, display) : display;
}

// ---- Rendering.

void SingleLineInput::ensure_cursor_blink_task(ui::Context<SingleLineInput>& cx) {
    // The lambda shows the shared blink code where this view keeps its core.
    cursor_blink::ensure_cursor_blink_task(*this, cx, [](SingleLineInput& v) -> TextInputCore& { return v.core; });
}

// Runs again after each `notify`, and the listeners are made anew with the tree. What must outlast
// a render therefore lives in the view's fields, not in the elements.
ui::AnyElement SingleLineInput::render(ui::Window& window, ui::Context<SingleLineInput>& cx) {
    const ui::WeakEntity<SingleLineInput> weak = cx.weak_entity();
    text_input_core::wire_focus(*this, window, cx);
    ensure_cursor_blink_task(cx);

    ui::Div root = ui::div();
    root.key_context(kSingleLineInputKeyContext)
        .track_focus(core.focus_handle)
        .size_full()
        .min_w(ui::rems(6))
        .min_h(ui::rems(1))
        .overflow_hidden()
        .whitespace_nowrap()
        .cursor(ui::Cursor::ibeam);
    // The hook receives a blank refinement, and its result is kept for the focused state; the
    // general style hooks are applied at the end.
    if (core.focus_style_fn) root.focus(core.focus_style_fn(ui::StyleRefinement{}, cx));
    // One listener for each action in actions.hpp. The template argument and the method's first
    // parameter must name the same action, or the line does not compile.
    listen<SingleLineBackspace>(root, weak, &SingleLineInput::backspace);
    listen<SingleLineBackspaceLineStart>(root, weak, &SingleLineInput::backspace_line_start);
    listen<SingleLineBackspaceWord>(root, weak, &SingleLineInput::backspace_word);
    listen<SingleLineDelete>(root, weak, &SingleLineInput::delete_);
    listen<SingleLineDeleteToLineEnd>(root, weak, &SingleLineInput::delete_to_line_end);
    listen<SingleLineDeleteWord>(root, weak, &SingleLineInput::delete_word);
    listen<SingleLineLeft>(root, weak, &SingleLineInput::left);
    listen<SingleLineRight>(root, weak, &SingleLineInput::right);
    listen<SingleLineSelectLeft>(root, weak, &SingleLineInput::select_left);
    listen<SingleLineSelectRight>(root, weak, &SingleLineInput::select_right);
    listen<SingleLineSelectAll>(root, weak, &SingleLineInput::select_all);
    listen<SingleLineHome>(root, weak, &SingleLineInput::home);
    listen<SingleLineEnd>(root, weak, &SingleLineInput::end);
    listen<SingleLineSelectLineStart>(root, weak, &SingleLineInput::select_line_start);
    listen<SingleLineSelectLineEnd>(root, weak, &SingleLineInput::select_line_end);
    listen<SingleLineWordLeft>(root, weak, &SingleLineInput::word_left);
    listen<SingleLineWordRight>(root, weak, &SingleLineInput::word_right);
    listen<SingleLineSelectWordLeft>(root, weak, &SingleLineInput::select_word_left);
    listen<SingleLineSelectWordRight>(root, weak, &SingleLineInput::select_word_right);
    listen<SingleLineShowCharacterPalette>(root, weak, &SingleLineInput::show_character_palette);
    listen<SingleLinePaste>(root, weak, &SingleLineInput::paste);
    listen<SingleLineCut>(root, weak, &SingleLineInput::cut);
    listen<SingleLineCopy>(root, weak, &SingleLineInput::copy);
    listen<SingleLineUndo>(root, weak, &SingleLineInput::undo);
    listen<SingleLineRedo>(root, weak, &SingleLineInput::redo);
    listen<SingleLineSubmit>(root, weak, &SingleLineInput::submit);
    text_input_core::wire_mouse_buttons(root, weak);
    // `on_other_mouse_down` is private, so its listeners are made here, inside a member, and not
    // by the shared mouse wiring above.
    for (ui::MouseButton button : {ui::MouseButton::right, ui::MouseButton::middle}) {
        root.on_mouse_down(button, [weak](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
            weak.update(app,
                        [&](SingleLineInput& v, ui::Context<SingleLineInput>& c) { v.on_other_mouse_down(e, w, c); });
        });
    }
    // The text comes before the menu, which is drawn over it.
    root.child(SingleLineInputTextElement(cx.entity()));
    root.child(context_menu_element(cx));
    // The owner's styles come after the defaults set above so that they can override them, and the
    // computed style comes after the fixed one for the same reason.
    root.refine_style(core.style);
    if (core.style_fn) root.refine_style(core.style_fn(ui::StyleRefinement{}, cx));
    return ui::AnyElement(std::move(root));
}

// Handles the left button alone; the right and middle buttons have their own listener.
void SingleLineInput::on_mouse_down(const ui::MouseDownEvent& event, ui::Window&, ui::Context<SingleLineInput>& cx) {
    // A press on the field's own menu, drawn over it, is the menu's: it must not move the caret first.
    if (event.button != ui::MouseButton::left || context_menu.is_open()) return;
    // Click count and Shift go to the core with the offset, so the choice between placing the
    // caret and selecting is made there.
    core.press_at(index_for_mouse_position(event.position), event.click_count, event.modifiers.shift);
    cx.notify();
}

void SingleLineInput::on_mouse_up(const ui::MouseUpEvent&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    // Read before it is cleared, since the test below needs the state of the drag that ends here.
    // A plain click that selected nothing may get past that test, but `own_primary_selection`
    // returns on an empty range and leaves the earlier primary selection in place.
    const bool was_selecting = core.is_selecting;
    core.is_selecting = false;
    if (was_selecting || !core.selected_range.is_empty()) own_primary_selection(cx);
}

void SingleLineInput::own_primary_selection(ui::App& app) const {
    // Refusing a masked field here covers both callers, the mouse release and Select All.
    if (masked || core.selected_range.is_empty()) return;
    const std::string_view text = core.content.view();
    const ByteRange range = core.selected_range;
    // `substr` throws when its start lies past the end of the text, and a reversed range would
    // make the length wrap round; both are turned away first.
    if (range.end > text.size() || range.start >= range.end) return;
    ui::write_to_primary(app, ui::ClipboardItem{std::string(text.substr(range.start, range.end - range.start)), false});
}

// Takes the focus before anything else, whichever of the two buttons was pressed, so that later
// keys and menu actions go to this field.
void SingleLineInput::on_other_mouse_down(const ui::MouseDownEvent& event, ui::Window& window,
                                          ui::Context<SingleLineInput>& cx) {
    window.focus(core.focus_handle);
    const std::size_t ix = index_for_mouse_position(event.position);
    if (event.button == ui::MouseButton::middle) {
        // Read before the caret moves: with nothing to paste, the caret and the selection stay as
        // they were and the event travels on.
        std::optional<ui::ClipboardItem> item = ui::read_from_primary(cx);
        if (!item || item->text.empty()) return;
        std::replace(item->text.begin(), item->text.end(), '\n', ' ');
        // An edit without a range works on the current selection or caret. The caret is therefore
        // moved first, so the text goes in at the pointer and does not replace what was selected
        // elsewhere.
        core.move_to(ix);
        edit(core.snapshot(), text_input_core::EditKind::Paste, std::nullopt, item->text, window, cx);
        window.stop_propagation();
        return;
    }
    // Both ends count as inside. With 2 to 5 selected, a press at 5 keeps the selection for Cut
    // and Copy, while one at 6 moves the caret there.
    const ByteRange selected = core.selected_range;
    if (selected.is_empty() || ix < selected.start || ix > selected.end) core.move_to(ix);
    cx.notify();
    // The rows' disabled flags are fixed when the menu is rendered, and `notify` merely asks for
    // that render, so opening waits for the next frame. The handle and the position are captured
    // by value because the event is gone by then.
    window.on_next_frame(
        [menu = context_menu, at = event.position](ui::Window& w, ui::App& a) { menu.show_at(at, w, a); });
    window.stop_propagation();
}

ui::AnyElement SingleLineInput::context_menu_element(ui::Context<SingleLineInput>& cx) {
    namespace menu = context_menu;
    menu::ContextMenu items =
        menu::ContextMenu::from_id(ui::ElementId("text-field-context-menu")).with_handle(context_menu);
    if (context_menu_style) items.menu_style(*context_menu_style);
    const ui::WeakEntity<SingleLineInput> weak = cx.weak_entity();
    // Each row gives the field the focus back (the menu holds it while it closes) and dispatches the field's action.
    auto run = [weak](auto action) {
        return [weak, action](ui::Window& w, ui::App& app) {
            // The result is empty when the field no longer exists; the click then does nothing.
            const auto handle = weak.update(app, [](SingleLineInput& v) { return v.core.focus_handle; });
            if (!handle) return;
            // Focus must come before the dispatch, because an action goes to the focused element;
            // the other way round it would miss this field.
            w.focus(*handle);
            w.dispatch_action(action);
        };
    };
    // Taken at render time, so the rows show the selection as it was then. A change of selection
    // reaches them through the `notify` that follows it.
    const bool selected = !core.selected_range.is_empty();
    items.item(menu::context_menu_entry().child("Cut").on_click(run(SingleLineCut{})).disabled(masked || !selected));
    items.item(menu::context_menu_entry().child("Copy").on_click(run(SingleLineCopy{})).disabled(masked || !selected));
    // Stays enabled whatever the clipboard holds; `paste` reads it on the click and returns if
    // there is nothing. Masked fields accept a paste too, as only handing text out is barred.
    items.item(menu::context_menu_entry().child("Paste").on_click(run(SingleLinePaste{})));
    items.item(menu::ContextMenuItem::separator());
    items.item(menu::context_menu_entry()
                   .child("Select All")
                   .on_click(run(SingleLineSelectAll{}))
                   .disabled(core.content.view().empty()));
    return ui::AnyElement(std::move(items));
}

// ---- Edits.

void SingleLineInput::changed(bool did_change, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    // The common end of typed, pasted, deleted, undone and composed text. When the core reports no
    // change, neither the callback nor a re-render follows; otherwise the owner's callback runs
    // first, with the new text already in the core.
    if (!did_change) return;
    if (core.on_change) core.on_change(core.content, window, cx);
    cx.notify();
}

// `before` has to be the state ahead of the edit, which is why callers pass `core.snapshot()` in
// the call itself. `range` is in content bytes, and without one the edit works on the selection or
// caret.
void SingleLineInput::edit(const TextInputSnapshot& before, EditKind kind, std::optional<ByteRange> range,
                           std::string_view text, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    changed(core.apply_byte_edit(before, kind, range, text), window, cx);
}

void SingleLineInput::erase_grapheme(bool backward, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    changed(core.erase_grapheme(backward), window, cx);
}

// ---- Moves: every one re-renders, also when nothing moved.

void SingleLineInput::left(const SingleLineLeft&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.move_left();
    cx.notify();
}
void SingleLineInput::right(const SingleLineRight&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.move_right();
    cx.notify();
}
void SingleLineInput::select_left(const SingleLineSelectLeft&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    // Steps from the caret and not from the selection's start, so a repeated press carries on from
    // where the last one ended.
    core.select_to(core.previous_boundary(core.cursor_offset()));
    cx.notify();
}
void SingleLineInput::select_right(const SingleLineSelectRight&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.select_to(core.next_boundary(core.cursor_offset()));
    cx.notify();
}
void SingleLineInput::word_left(const SingleLineWordLeft&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.word_left();
    cx.notify();
}
void SingleLineInput::word_right(const SingleLineWordRight&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.word_right();
    cx.notify();
}
void SingleLineInput::select_word_left(const SingleLineSelectWordLeft&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.select_word_left();
    cx.notify();
}
void SingleLineInput::select_word_right(const SingleLineSelectWordRight&, ui::Window&,
                                        ui::Context<SingleLineInput>& cx) {
    core.select_word_right();
    cx.notify();
}
void SingleLineInput::home(const SingleLineHome&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    // With one line, its start is byte 0 and its end the content's size, so Home, End and their
    // selecting forms need no layout and work before the first paint.
    core.move_to(0);
    cx.notify();
}
void SingleLineInput::end(const SingleLineEnd&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.move_to(core.content.size());
    cx.notify();
}
void SingleLineInput::select_line_start(const SingleLineSelectLineStart&, ui::Window&,
                                        ui::Context<SingleLineInput>& cx) {
    core.select_to(0);
    cx.notify();
}
void SingleLineInput::select_line_end(const SingleLineSelectLineEnd&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.select_to(core.content.size());
    cx.notify();
}
void SingleLineInput::select_all(const SingleLineSelectAll&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    core.select_all();
    // Select All offers its text as the primary selection at once; the Shift selections above do
    // not.
    own_primary_selection(cx);
    cx.notify();
}

// ---- Deletions.

void SingleLineInput::backspace(const SingleLineBackspace&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    erase_grapheme(true, window, cx);
}
void SingleLineInput::delete_(const SingleLineDelete&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    erase_grapheme(false, window, cx);
}

void SingleLineInput::backspace_word(const SingleLineBackspaceWord&, ui::Window& window,
                                     ui::Context<SingleLineInput>& cx) {
    // A selection takes precedence and is removed as it is; only without one is the word looked up
    // from the caret. The optional is filled at first, so reading it is valid, but the lookup may
    // empty it, hence the two-part test below. Returning there keeps an empty deletion from
    // reaching the core.
    std::optional<ByteRange> r = core.selected_range;
    if (r->is_empty()) r = text_utils::word_backspace_deletion_range(core.content, core.cursor_offset());
    if (!r || r->is_empty()) return;
    edit(core.snapshot(), EditKind::Backspace, r, "", window, cx);
}

void SingleLineInput::delete_word(const SingleLineDeleteWord&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    std::optional<ByteRange> r = core.selected_range;
    // The counterpart of `backspace_word`: it looks forward from the caret and records the edit as
    // `Delete` instead of `Backspace`.
    if (r->is_empty()) r = text_utils::word_forward_deletion_range(core.content, core.cursor_offset());
    if (!r || r->is_empty()) return;
    edit(core.snapshot(), EditKind::Delete, r, "", window, cx);
}

void SingleLineInput::backspace_line_start(const SingleLineBackspaceLineStart&, ui::Window& window,
                                           ui::Context<SingleLineInput>& cx) {
    if (!core.selected_range.is_empty()) {
        // No range means the selection, so the text before it stays even though the command is
        // named after the line start.
        edit(core.snapshot(), EditKind::Backspace, std::nullopt, "", window, cx);
        return;
    }
    const std::size_t caret = core.cursor_offset();
    if (caret == 0) return;
    // In "héllo" with the caret after "hél", the caret is at byte 4, since é takes two bytes;
    // bytes 0 to 4 go and "lo" remains.
    edit(core.snapshot(), EditKind::Backspace, ByteRange{0, caret}, "", window, cx);
}

void SingleLineInput::delete_to_line_end(const SingleLineDeleteToLineEnd&, ui::Window& window,
                                         ui::Context<SingleLineInput>& cx) {
    if (!core.selected_range.is_empty()) {
        edit(core.snapshot(), EditKind::Delete, std::nullopt, "", window, cx);
        return;
    }
    const std::size_t caret = core.cursor_offset();
    // At the end there is nothing to delete, and stopping here spares the core an empty edit.
    if (caret >= core.content.size()) return;
    // In "héllo" (6 bytes) with the caret at byte 4, the range 4 to 6 removes "lo".
    edit(core.snapshot(), EditKind::Delete, ByteRange{caret, core.content.size()}, "", window, cx);
}

// ---- Clipboard, history, submit.

void SingleLineInput::cut(const SingleLineCut&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    // A masked field never hands its secret to the clipboard.
    if (masked) return;
    // The core returns the range to take out but leaves the text in place; the removal is the edit
    // below, which carries the snapshot and reaches `on_change` like other deletions. No range
    // means nothing to cut.
    const std::optional<ByteRange> range = core.cut(cx);
    if (!range) return;
    edit(core.snapshot(), EditKind::Cut, range, "", window, cx);
}

void SingleLineInput::copy(const SingleLineCopy&, ui::Window&, ui::Context<SingleLineInput>& cx) {
    // The menu row is disabled for masked fields, but the keyboard and the Edit menu dispatch the
    // action directly, so the method has to refuse as well.
    if (masked) return;
    core.copy(cx);
}

void SingleLineInput::paste(const SingleLinePaste&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    const std::optional<ui::ClipboardItem> item = ui::read_from_clipboard(cx);
    if (!item) return;
    // One line: each line feed becomes a space; nothing else is touched.
    std::string text = item->text;
    // Replacing byte by byte cannot damage other characters: in UTF-8 the line feed's value does
    // not occur inside a multi-byte sequence. The length stays the same, so "a\nb" becomes "a b".
    std::replace(text.begin(), text.end(), '\n', ' ');
    edit(core.snapshot(), EditKind::Paste, std::nullopt, text, window, cx);
}

void SingleLineInput::undo(const SingleLineUndo&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    // Undo and redo report through `changed` too, so an owner that mirrors the text through
    // `on_change` stays in step with the history.
    changed(core.undo(), window, cx);
}

void SingleLineInput::redo(const SingleLineRedo&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    changed(core.redo(), window, cx);
}

void SingleLineInput::submit(const SingleLineSubmit&, ui::Window& window, ui::Context<SingleLineInput>& cx) {
    // Hands over the text and leaves it in the field; clearing or wiping it is up to the owner.
    // Without a callback Enter does nothing, yet the action still stops at this field.
    if (core.on_submit) core.on_submit(core.content, window, cx);
}

void SingleLineInput::show_character_palette(const SingleLineShowCharacterPalette&, ui::Window& window,
                                             ui::Context<SingleLineInput>&) {
    window.show_character_palette();
}

// ---- Input-method bridge.

std::optional<ui::Utf16Selection> SingleLineInput::selected_text_range(ui::Window&, ui::Context<SingleLineInput>&) {
    // The input method counts in UTF-16 units while the core keeps bytes, so the core converts at
    // this border: after "é" the offset is 1 there and 2 in the content.
    return core.selection_utf16();
}

std::optional<ui::Utf16Range> SingleLineInput::marked_text_range(ui::Window&, ui::Context<SingleLineInput>&) {
    return core.marked_range_utf16();
}

std::optional<std::string> SingleLineInput::text_for_range(ui::Utf16Range range,
                                                           std::optional<ui::Utf16Range>& adjusted, ui::Window&,
                                                           ui::Context<SingleLineInput>&) {
    auto [text, actual] = core.text_for_range(range);
    // Tells the caller which range the returned text really covers, as it may differ from the one
    // asked for.
    adjusted = actual;
    // A structured binding is not moved on return by itself; without `std::move` the string would
    // be copied.
    return std::move(text);
}

void SingleLineInput::replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                            ui::Window& window, ui::Context<SingleLineInput>& cx) {
    // Asked before the edit, because the answer depends on the state that the edit changes. Only
    // the recorded kind differs; range and text are passed on alike.
    const bool insert = core.is_plain_insert(range, text);
    changed(core.apply_edit_from_snapshot(core.snapshot(), insert ? EditKind::Insert : EditKind::Replace, range, text),
            window, cx);
}

void SingleLineInput::replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                                     std::optional<ui::Utf16Range> selected, ui::Window& window,
                                                     ui::Context<SingleLineInput>& cx) {
    // Text still being composed is already part of the content, so `on_change` can report it
    // before the user has settled on it.
    changed(core.apply_marked_edit(range, text, selected), window, cx);
}

// Ends the composition by forgetting its range. The text itself stays in the content, so there is
// no change to report.
void SingleLineInput::unmark_text(ui::Window&, ui::Context<SingleLineInput>&) { core.marked_range.reset(); }

std::optional<ui::Bounds> SingleLineInput::bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds,
                                                            ui::Window&, ui::Context<SingleLineInput>&) {
    // Without a painted line there are no positions to give; this holds before the first paint and
    // after `wipe_secret`.
    if (!last_layout) return std::nullopt;
    const ByteRange bytes = core.range_from_utf16(range);
    // The layout is indexed by displayed bytes, so both ends pass through the mask's conversion
    // before they are measured.
    const std::size_t start = layout_byte_for_content_byte(bytes.start);
    const std::size_t end = layout_byte_for_content_byte(bytes.end);
    // The height comes from the line as it was last painted, and the element's own top and bottom
    // stand in where no such values have been recorded.
    const float top = last_text_origin_y.value_or(element_bounds.top());
    const float bottom = last_line_height ? top + *last_line_height : element_bounds.bottom();
    // Subtracts the scroll that the mouse mapping adds: with the element at 100, an index at 50 in
    // the line and a scroll of 20, the left edge is 130.
    const float left = element_bounds.left() + last_layout->x_for_index(start) - scroll_offset;
    const float right = element_bounds.left() + last_layout->x_for_index(end) - scroll_offset;
    return ui::Bounds{{left, top}, {right - left, bottom - top}};
}

std::optional<std::size_t> SingleLineInput::character_index_for_point(ui::Point<float> point, ui::Window&,
                                                                      ui::Context<SingleLineInput>&) {
    // Unlike `index_for_mouse_position`, this answers nothing rather than 0 when unpainted, and it
    // ignores the point's height.
    if (!last_layout || !last_bounds) return std::nullopt;
    const float x = point.x - last_bounds->left() + scroll_offset;
    std::size_t offset = last_layout->closest_index_for_x(x);
    // Back to content bytes first, since the UTF-16 conversion below counts in the content and not
    // in the mask.
    if (masked) offset = display_byte_to_content_byte(core.content, mask_char, offset);
    return core.offset_to_utf16(offset);
}

ui::InputHints SingleLineInput::input_hints(ui::Window&, ui::Context<SingleLineInput>&) {
    // Both hints follow `masked` as it stands at the time of the call.
    return ui::InputHints{masked, masked};
}

}  // namespace ui_primitives::input
