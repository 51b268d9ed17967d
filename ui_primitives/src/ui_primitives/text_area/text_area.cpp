/*
 * Implements the view side of the text area: building its element tree, keeping the wrapped rows
 * up to date, and answering the pointer and the input method. The text, the selection and the
 * history live in `core`; this code translates between its byte offsets, rows and pixels, and the
 * UTF-16 ranges of the input method. The translations read the rows last built by
 * `compute_visual_lines`, together with `scroll_offset`, and those that start from a window point
 * also need the bounds of the last paint. Edits arriving from the input method pass their result
 * to `changed`, the one place that reacts to a modified text.
 */
#include "ui_primitives/text_area/text_area.hpp"

#include <algorithm>
#include <limits>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/cursor_blink/cursor_blink.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"
#include "ui_primitives/text_area/text_area_element.hpp"
#include "ui_primitives/text_input_core/view_wiring.hpp"
#include "ui_primitives/text_utils/words.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"

namespace ui_primitives::text_area {

namespace {

// The bubble-phase listener of action A: runs `method` on the view while it lives; the action stops there.
template <typename A>
void listen(ui::Div& root, const ui::WeakEntity<TextArea>& weak,
            void (TextArea::*method)(const A&, ui::Window&, ui::Context<TextArea>&)) {
    root.on_action<A>([weak, method](const A& action, ui::Window& window, ui::App& app) {
        weak.update(app, [&](TextArea& v, ui::Context<TextArea>& cx) { (v.*method)(action, window, cx); });
    });
}

// The action type given here must match the first parameter of the method, so a wrongly paired row
// does not compile. An action missing from this list would have a key but no handler.
void listen_to_actions(ui::Div& root, const ui::WeakEntity<TextArea>& weak) {
    listen<TextAreaUp>(root, weak, &TextArea::up);
    listen<TextAreaDown>(root, weak, &TextArea::down);
    listen<TextAreaSelectUp>(root, weak, &TextArea::select_up);
    listen<TextAreaSelectDown>(root, weak, &TextArea::select_down);
    listen<TextAreaPageUp>(root, weak, &TextArea::page_up);
    listen<TextAreaPageDown>(root, weak, &TextArea::page_down);
    listen<TextAreaLeft>(root, weak, &TextArea::left);
    listen<TextAreaRight>(root, weak, &TextArea::right);
    listen<TextAreaSelectLeft>(root, weak, &TextArea::select_left);
    listen<TextAreaSelectRight>(root, weak, &TextArea::select_right);
    listen<TextAreaWordLeft>(root, weak, &TextArea::word_left);
    listen<TextAreaWordRight>(root, weak, &TextArea::word_right);
    listen<TextAreaSelectWordLeft>(root, weak, &TextArea::select_word_left);
    listen<TextAreaSelectWordRight>(root, weak, &TextArea::select_word_right);
    listen<TextAreaHome>(root, weak, &TextArea::home);
    listen<TextAreaEnd>(root, weak, &TextArea::end);
    listen<TextAreaSelectLineStart>(root, weak, &TextArea::select_line_start);
    listen<TextAreaSelectLineEnd>(root, weak, &TextArea::select_line_end);
    listen<TextAreaDocumentStart>(root, weak, &TextArea::document_start);
    listen<TextAreaDocumentEnd>(root, weak, &TextArea::document_end);
    listen<TextAreaSelectDocumentStart>(root, weak, &TextArea::select_document_start);
    listen<TextAreaSelectDocumentEnd>(root, weak, &TextArea::select_document_end);
    listen<TextAreaSelectAll>(root, weak, &TextArea::select_all);
    listen<TextAreaBackspace>(root, weak, &TextArea::backspace);
    listen<TextAreaDelete>(root, weak, &TextArea::delete_);
    listen<TextAreaBackspaceWord>(root, weak, &TextArea::backspace_word);
    listen<TextAreaDeleteWord>(root, weak, &TextArea::delete_word);
    listen<TextAreaBackspaceLineStart>(root, weak, &TextArea::backspace_line_start);
    listen<TextAreaDeleteToLineEnd>(root, weak, &TextArea::delete_to_line_end);
    listen<TextAreaNewline>(root, weak, &TextArea::newline);
    listen<TextAreaCut>(root, weak, &TextArea::cut);
    listen<TextAreaCopy>(root, weak, &TextArea::copy);
    listen<TextAreaPaste>(root, weak, &TextArea::paste);
    listen<TextAreaUndo>(root, weak, &TextArea::undo);
    listen<TextAreaRedo>(root, weak, &TextArea::redo);
    listen<TextAreaSubmit>(root, weak, &TextArea::submit);
    listen<TextAreaShowCharacterPalette>(root, weak, &TextArea::show_character_palette);
}

}  // namespace

// The rows start as an empty vector and `visual_lines_content` as none, so the first
// `compute_visual_lines` cannot take its early exit.
TextArea::TextArea(ui::App& app)
    : core(TextInputCore::create(ui::FocusHandle(), app)),
      scroll_metrics(vertical_scrollbar::make_metrics_cell()),
      visual_lines(std::make_shared<const std::vector<VisualLine>>()) {
    core.focus_handle.tab_stop(true);
}

void TextArea::set_content_silent(SharedText text, ui::Context<TextArea>& cx) {
    core.replace_content(std::move(text));
    preferred_x.reset();
    // Forgetting the revealed offset makes the next frame scroll to the caret even if its offset
    // equals that of the old text.
    revealed_caret_offset.reset();
    scroll_offset = 0;
    core.pause_blink();
    cx.notify();
}

// ---- Visual lines.

void TextArea::compute_visual_lines(ui::TextSystem& text_system, std::span<const ui::TextRun> content_runs,
                                    std::span<const ui::TextRun> placeholder_runs, const ui::TextRun& empty_row_run,
                                    float font_size, float wrap_width) {
    // The rows depend on the text and the width alone; every edit builds a new content value, so the value's
    // identity says whether the text changed.
    if (visual_lines_content && visual_lines_content->shares_with(core.content) &&
        visual_lines_wrap_width == wrap_width) {
        return;
    }
    VisualLineSource source;
    source.content = core.content.view();
    source.content_runs = content_runs;
    source.placeholder = core.placeholder.view();
    source.placeholder_runs = placeholder_runs;
    source.empty_row_run = empty_row_run;
    source.font_size = font_size;
    source.line_height = effective_line_height();
    source.soft_wrap = soft_wrap;
    source.wrap_width = wrap_width;
    std::optional<PreviousRows> previous;
    // Absent on the first build. Later it offers the old text and its rows to the builder, which
    // is why both members must still hold their old values at this point.
    if (visual_lines && visual_lines_content) {
        previous = PreviousRows{visual_lines_content->view(), *visual_lines};
    }
    // A new vector is published rather than the old one changed, so anyone holding the previous
    // pointer keeps a consistent set of rows.
    visual_lines =
        std::make_shared<const std::vector<VisualLine>>(build_visual_lines(text_system, source, &row_cache, previous));
    // Replaced only after the build, because `previous` views the text this member holds. Together
    // with the width it forms the key that the next call compares.
    visual_lines_content = core.content;
    visual_lines_wrap_width = wrap_width;
}

std::optional<VisualPosition> TextArea::resolve_caret_visual_position(std::size_t offset) const {
    // The namespace is needed: unqualified, the name would find this member function, which hides
    // the free one.
    return text_area::resolve_caret_visual_position(lines(), core.content.view(), offset);
}

// The target x does not come from `offset`: it is the remembered column, else the x of the caret,
// else 0 when the caret has no place in the rows. Keeping `preferred_x` over several steps lets
// the caret return to its column after passing a short row.
std::optional<std::size_t> TextArea::next_visual_line(std::size_t offset) const {
    const float x =
        preferred_x ? *preferred_x : caret_x(lines(), core.content.view(), core.cursor_offset()).value_or(0);
    return visual_line_below(lines(), core.content.view(), offset, x);
}

std::optional<std::size_t> TextArea::previous_visual_line(std::size_t offset) const {
    const float x =
        preferred_x ? *preferred_x : caret_x(lines(), core.content.view(), core.cursor_offset()).value_or(0);
    return visual_line_above(lines(), core.content.view(), offset, x);
}

std::size_t TextArea::index_for_mouse_position(ui::Point<float> point, ui::Point<float> origin) const {
    // Window coordinates become content coordinates: a point at y 130 with the text's top at 100
    // and a scroll of 40 lies at content y 70.
    return offset_for_text_point(lines(), core.content.view(), point.x - origin.x, point.y - origin.y + scroll_offset);
}

// ---- Rendering.

void TextArea::ensure_cursor_blink_task(ui::Context<TextArea>& cx) {
    // The lambda shows the shared blink helper where this view keeps its core.
    cursor_blink::ensure_cursor_blink_task(*this, cx, [](TextArea& v) -> TextInputCore& { return v.core; });
}

ui::AnyElement TextArea::render(ui::Window& window, ui::Context<TextArea>& cx) {
    // The listeners below capture this weak handle, so the element tree does not keep the view
    // alive.
    const ui::WeakEntity<TextArea> weak = cx.weak_entity();
    text_input_core::wire_focus(*this, window, cx);
    ensure_cursor_blink_task(cx);

    const float font_size = window.text_style().font_size_pixels(window.rem_size());
    // The fallback for a font size of zero equals the row of a 16 px font: 1.2 * 16 = 19.2.
    const float row_height = font_size > 0 ? 1.2f * font_size : 19.2f;
    // The rows fix the height of the text region: the owner's vertical padding and border come on top of them, so
    // a padded text area still shows all of its rows.
    ui::StyleRefinement own = core.style;
    // The hook's result is laid over the static style, so it wins where both set a value. The
    // merge has to come before the frame is measured, or padding set by the hook would be missing
    // from the height.
    if (core.style_fn) own.refine(core.style_fn(ui::StyleRefinement{}, cx));
    const float rem = window.rem_size();
    auto padding = [rem](const std::optional<ui::Length>& l) {
        // There is no base length to resolve against here, so a padding that cannot be resolved
        // without one counts as 0.
        return l ? l->resolve(std::nullopt, rem).value_or(0.0f) : 0.0f;
    };
    const float frame = padding(own.padding_top) + padding(own.padding_bottom) + own.border_top.value_or(0.0f) +
                        own.border_bottom.value_or(0.0f);
    // Three rows at 16 px with 8 px padding and a 1 px border above and below give 57.6 + 18 =
    // 75.6 px. The same value is the minimum height, so a tight layout does not squeeze the rows.
    const float box_height = static_cast<float>(rows) * row_height + frame;

    ui::Div root = ui::div();
    root.key_context(kTextAreaKeyContext)
        .track_focus(core.focus_handle)
        .w_full()
        .h(ui::px(box_height))
        .min_w(ui::rems(6))
        .min_h(ui::px(box_height))
        .relative()
        .overflow_hidden()
        .cursor(ui::Cursor::ibeam);
    if (core.focus_style_fn) root.focus(core.focus_style_fn(ui::StyleRefinement{}, cx));
    listen_to_actions(root, weak);
    root.on_scroll_wheel([weak](const ui::ScrollWheelEvent& e, ui::Window& w, ui::App& app) {
        weak.update(app, [&](TextArea& v, ui::Context<TextArea>& c) { v.on_scroll_wheel(e, w, c); });
    });
    text_input_core::wire_mouse_buttons(root, weak);

    root.child(TextAreaElement(cx.entity()));
    if (has_scrollbar) {
        vertical_scrollbar::VerticalScrollbar scrollbar(
            ui::ElementId("textarea-scrollbar", cx.entity_id()),
            [weak](float position, ui::Window&, ui::App& app) {
                weak.update(app, [&](TextArea& v, ui::Context<TextArea>& c) {
                    // `revealed_caret_offset` is left alone, so that scrolling away from the caret
                    // does not ask for it to be revealed again.
                    v.scroll_offset = position;
                    v.preferred_x.reset();
                    c.notify();
                });
            },
            scroll_metrics, std::nullopt, {}, scrollbar_style, *scroll_metrics);
        // Positioned absolutely against the relative root, the strip takes no width from the text.
        // It shows the arrow instead of the I-beam it would otherwise have from the root.
        root.child(ui::div()
                       .absolute()
                       .top(ui::px(0))
                       .right(ui::px(0))
                       .bottom(ui::px(0))
                       .w(ui::px(scrollbar_style.strip_width()))
                       .cursor(ui::Cursor::arrow)
                       .child(std::move(scrollbar)));
    }
    // Applied last, so the owner's style can override the defaults set on the root above; it is
    // the same merged style that `frame` was computed from.
    root.refine_style(own);
    return ui::AnyElement(std::move(root));
}

// ---- Pointer.

void TextArea::on_mouse_down(const ui::MouseDownEvent& event, ui::Window&, ui::Context<TextArea>& cx) {
    if (event.button != ui::MouseButton::left) return;
    // Until the first paint there are no bounds, and the window's corner stands in for the text's
    // origin.
    const ui::Point<float> origin = last_bounds ? last_bounds->origin : ui::Point<float>{0, 0};
    // A click chooses a new column, so the next vertical step must start from the new caret and
    // not from the old aim.
    preferred_x.reset();
    core.press_at(index_for_mouse_position(event.position, origin), event.click_count, event.modifiers.shift);
    cx.notify();
}

void TextArea::on_mouse_up(const ui::MouseUpEvent&, ui::Window&, ui::Context<TextArea>&) { core.is_selecting = false; }

void TextArea::on_scroll_wheel(const ui::ScrollWheelEvent& event, ui::Window& window, ui::Context<TextArea>& cx) {
    // Wheels that report lines are converted to pixels: 3 lines at a line height of 20 make 60.
    const float dy = event.in_lines ? event.delta.y * effective_line_height() : event.delta.y;
    if (dy == 0) {
        cx.notify();
        return;
    }
    const float viewport = last_bounds ? last_bounds->size.height : 0.0f;
    // Content of 200 in a viewport of 80 can scroll by 120; content shorter than the viewport
    // gives 0, which keeps the clamp range valid.
    const float max = std::max(content_height(lines()) - viewport, 0.0f);
    // A negative delta scrolls down. From 110 with a delta of -30 the sum is 140, which is cut to
    // a maximum of 120.
    const float next = std::clamp(scroll_offset - dy, 0.0f, max);
    const bool moved = next != scroll_offset;
    scroll_offset = next;
    preferred_x.reset();
    // At a limit the wheel belongs to whatever scrolls around the text area.
    if (moved) window.stop_propagation();
    cx.notify();
}

// ---- Input-method bridge.

std::optional<ui::Utf16Selection> TextArea::selected_text_range(ui::Window&, ui::Context<TextArea>&) {
    // The core converts because the input method counts UTF-16 units while the text is stored as
    // UTF-8: an emoji outside the basic plane takes 4 bytes but 2 units.
    return core.selection_utf16();
}

std::optional<ui::Utf16Range> TextArea::marked_text_range(ui::Window&, ui::Context<TextArea>&) {
    return core.marked_range_utf16();
}

std::optional<std::string> TextArea::text_for_range(ui::Utf16Range range, std::optional<ui::Utf16Range>& adjusted,
                                                    ui::Window&, ui::Context<TextArea>&) {
    auto [text, actual] = core.text_for_range(range);
    adjusted = actual;
    // A structured binding is not moved implicitly on return, so without `std::move` the text
    // would be copied.
    return std::move(text);
}

void TextArea::replace_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text, ui::Window& window,
                                     ui::Context<TextArea>& cx) {
    const bool insert = core.is_plain_insert(range, text);
    // A typed line break is a step of its own in the history, as the Enter key's is.
    const EditKind kind = insert ? (text == "\n" ? EditKind::Newline : EditKind::Insert) : EditKind::Replace;
    // The snapshot is taken before the edit is applied, since it is the state that undo goes back
    // to. When the core reports no change, `changed` leaves the view alone.
    changed(core.apply_edit_from_snapshot(core.snapshot(), kind, range, text), window, cx);
}

void TextArea::replace_and_mark_text_in_range(std::optional<ui::Utf16Range> range, std::string_view text,
                                              std::optional<ui::Utf16Range> selected, ui::Window& window,
                                              ui::Context<TextArea>& cx) {
    changed(core.apply_marked_edit(range, text, selected), window, cx);
}

// Ends the composition but keeps its characters: only the mark goes, with no edit and no
// `on_change`.
void TextArea::unmark_text(ui::Window&, ui::Context<TextArea>&) { core.marked_range.reset(); }

std::optional<ui::Bounds> TextArea::bounds_for_range(ui::Utf16Range range, ui::Bounds element_bounds, ui::Window&,
                                                     ui::Context<TextArea>&) {
    const ByteRange bytes = core.range_from_utf16(range);
    const auto rows_now = lines();
    const auto start = resolve_caret_visual_position(bytes.start);
    // No answer is given when the offset has no place in the current rows, for instance before any
    // were built.
    if (!start || start->row >= rows_now.size()) return std::nullopt;
    const VisualLine& first = rows_now[start->row];
    const float xs = element_bounds.left() + first.shaped_line->x_for_index(start->column);
    const float ys = element_bounds.top() + first.y - scroll_offset;
    // An empty range yields a rectangle of zero width and row height, the place of a caret.
    if (bytes.start == bytes.end) return ui::Bounds{{xs, ys}, {0, first.height}};
    const auto end = resolve_caret_visual_position(bytes.end);
    if (!end || end->row >= rows_now.size()) return std::nullopt;
    const VisualLine& last = rows_now[end->row];
    const float xe = element_bounds.left() + last.shaped_line->x_for_index(end->column);
    const float bottom = element_bounds.top() + last.y - scroll_offset + last.height;
    // Over several rows this is one box from the top of the first to the bottom of the last, with
    // its sides at the two end points in whichever order they fall. From x 80 on the first row to
    // x 30 on the second, with rows 20 high, it is 50 wide from x 30 and 40 high.
    return ui::Bounds{{std::min(xs, xe), ys}, {std::abs(xe - xs), bottom - ys}};
}

std::optional<std::size_t> TextArea::character_index_for_point(ui::Point<float> point, ui::Window&,
                                                               ui::Context<TextArea>&) {
    // Unlike a mouse press, which falls back to a zero origin, this query has no answer before the
    // first paint.
    if (!last_bounds) return std::nullopt;
    return core.offset_to_utf16(index_for_mouse_position(point, last_bounds->origin));
}

ui::InputHints TextArea::input_hints(ui::Window&, ui::Context<TextArea>&) {
    // One flag drives both hints, so a text marked as sensitive cannot have only one of them set.
    return ui::InputHints{sensitive_input, sensitive_input};
}

}  // namespace ui_primitives::text_area
