/*
 * Turns the text area's rows into pixels, frame by frame. Prepaint has the view lay out its rows,
 * then settles the scroll offset, and only then derives the selection and the caret, because both
 * are placed with that offset. The shapes wait in state_ until paint draws them, while rows,
 * scroll offset and scroll metrics live in the view. Paint therefore has to follow the prepaint of
 * the same frame; it ends by storing the bounds that a later page step reads as its page height.
 */
#include "ui_primitives/text_area/text_area_element.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/selection_path/selection_path.hpp"
#include "ui_primitives/text_area/text_area.hpp"
#include "ui_primitives/text_input_core/view_wiring.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"

namespace ui_primitives::text_area {

namespace {

// Space kept between a revealed caret row and the viewport's edge.
constexpr float kRevealMargin = 2;
// How far a selection reaches past the end of a row it continues from, in row heights.
constexpr float kLineEndSelectionWidth = 0.3f;

ui::Quad filled(ui::Bounds bounds, ui::Hsla color, float radius) {
    ui::Quad q;
    q.bounds = bounds;
    q.background = ui::Background::color(color);
    q.border_color = ui::transparent_black();
    q.corner_radii = ui::Corners<float>::all(radius);
    return q;
}

float x_at(const VisualLine& row, std::size_t column) { return row.shaped_line->x_for_index(column); }

bool is_line_feed_at(std::string_view content, std::size_t at) { return at < content.size() && content[at] == '\n'; }

}  // namespace

// Adds at most one span for each row. The xs are measured from the row's left edge until the end
// of the loop body, where origin and scroll turn them into window px.
std::vector<SelectionPaintSpan> selection_spans(std::span<const VisualLine> rows, std::string_view content,
                                                text_utils::ByteRange selection, bool reversed, ui::Point<float> origin,
                                                float scroll_offset) {
    std::vector<SelectionPaintSpan> spans;
    const std::size_t n = content.size();
    const std::size_t s = selection.start;
    const std::size_t e = selection.end;
    // A lone line feed has no glyph, so it gets a mark by the caret. In "ab\ncd" with 2..3
    // selected, the rows are 0..2 and 3..5: reversed, the mark follows "ab"; forwards, it sits at
    // the start of the second row.
    const bool lone_line_feed = e - s == 1 && is_line_feed_at(content, s);
    // In "a\n\nb" with 2..3 selected, the line feed belongs to the empty row 2..2, which draws a
    // block for it. This flag keeps the next row, starting at 3, from adding a second mark.
    const bool empty_row_at_s =
        std::any_of(rows.begin(), rows.end(), [&](const VisualLine& r) { return r.start == s && r.end == s; });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VisualLine& row = rows[i];
        const std::size_t ls = row.start;
        const std::size_t le = row.end;
        if (i + 1 == rows.size() && ls == n && (i == 0 || rows[i - 1].end == n)) {
            continue;  // the final empty row
        }
        const float h = row.height;
        const float c = kLineEndSelectionWidth * h;
        const float w = row.shaped_line->width;
        std::optional<std::pair<float, float>> xs;
        if (ls < le) {
            if (std::max(ls, s) < std::min(le, e)) {
                // For a row 10..25, a selection 12..18 spans columns 2 to 8, while 12..40 runs on
                // past the row and ends at its width plus c. Glyphs without width would give x0 ==
                // x1 and are widened to c to stay visible.
                const float x0 = ls <= s ? x_at(row, s - ls) : 0.0f;
                float x1 = le < e ? w + c : x_at(row, e - ls);
                if (x0 == x1) x1 = x0 + c;
                xs = {x0, x1};
            } else if (lone_line_feed) {
                if (reversed && le == s) {
                    xs = {x_at(row, le - ls), w + c};
                } else if (!reversed && ls == e && !empty_row_at_s) {
                    float x0 = 0;
                    float x1 = x_at(row, 0);
                    if (x0 == x1) {
                        x0 = 2;
                        x1 = 4;
                    }
                    xs = {x0, x1};
                }
            }
        } else {
            const std::size_t p = ls;
            const auto at = resolve_caret_visual_position(rows, content, p);
            // An offset can be the end of one row and the start of the next; only the row that the
            // caret resolves to draws the block.
            if (at && at->row == i) {
                if ((s < p && p < e) || (s == p && p < n && is_line_feed_at(content, p))) {
                    xs = {0.0f, c};
                } else if (e == p && lone_line_feed && !reversed) {
                    xs = {0.0f, std::max(c, 2.0f)};
                }
            }
        }
        if (xs) {
            const float top = origin.y + row.y - scroll_offset;
            spans.push_back({origin.x + xs->first, origin.x + xs->second, top, top + h});
        }
    }
    return spans;
}

// `row` must be a valid index. With a viewport of 100 and scroll 0, a row at y 120, 20 high, ends
// at 140, past the limit of 98, so the scroll becomes 42.
float scroll_to_reveal(std::span<const VisualLine> rows, std::size_t row, float scroll_offset, float viewport_height) {
    const float top = rows[row].y;
    const float bottom = top + rows[row].height;
    // Kept at 0 or more, since std::clamp below needs a lower bound that does not exceed the upper
    // one.
    const float max = std::max(content_height(rows) - viewport_height, 0.0f);
    float next = scroll_offset;
    if (top - scroll_offset < kRevealMargin) {
        next = top - kRevealMargin;
    } else if (bottom - scroll_offset > viewport_height - kRevealMargin) {
        next = bottom - (viewport_height - kRevealMargin);
    }
    return std::clamp(next, 0.0f, max);
}

ui::LayoutId TextAreaElement::request_layout(ui::Window& window, ui::App&) {
    return text_input_core::request_full_size_layout(window);
}

void TextAreaElement::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    const ui::TextStyle& text_style = window.text_style();
    float font_size = text_style.font_size_pixels(window.rem_size());
    // The negated test also catches NaN, which a plain <= 0 would let through.
    if (!(font_size > 0)) font_size = 16;
    const float line_height = 1.2f * font_size;
    const ui::Hsla base = text_style.color;
    const ui::Font font = text_style.font();
    const float viewport = bounds.size.height;
    bool scrollable_changed = false;
    // Starts empty each frame, so a caret or selection that is no longer shown does not linger
    // from the last one.
    state_ = TextAreaPrepaint{};

    view_.update(app, [&](TextArea& v, ui::Context<TextArea>& cx) {
        const TextInputCore& core = v.core;
        const auto [placeholder_color, selection_color, cursor_color] =
            text_input_core::text_paint_colors(core, cx, base);

        // Runs: the content in the text colour with the composing text underlined; the placeholder in its colour.
        const std::vector<ui::TextRun> content_runs =
            text_input_core::composing_text_runs(core.content.size(), core.marked_range, font, base);
        const ui::TextRun placeholder_run{core.placeholder.size(), font, placeholder_color, {}, {}, {}};
        const ui::TextRun empty_run{0, font, base, {}, {}, {}};

        v.line_height = line_height;
        float wrap_width = std::numeric_limits<float>::max();
        if (v.soft_wrap) {
            // The scrollbar's strip is kept free of text: 100 px with a 12 px strip wraps at 88. A
            // result of 1 or less, or NaN, becomes 1, so the wrap width stays positive.
            wrap_width = bounds.size.width - (v.has_scrollbar ? v.scrollbar_style.strip_width() : 0.0f);
            if (!(wrap_width > 1.0f)) wrap_width = 1.0f;
        }
        v.compute_visual_lines(window.text_system(), content_runs, std::span(&placeholder_run, 1), empty_run, font_size,
                               wrap_width);
        const VisualLines rows = v.visual_lines;
        window.add_automation_text(core.content.empty() ? core.placeholder.view() : core.content.view());

        // Reveal the caret once per caret movement.
        const std::size_t caret = core.cursor_offset();
        // A caret that has not moved is left alone, so the user can scroll away from it without
        // being pulled back on the next frame. An edit clears the stored offset and so forces a
        // reveal.
        if (v.revealed_caret_offset != caret) {
            v.revealed_caret_offset = caret;
            if (viewport > 0 && !rows->empty()) {
                const auto at = v.resolve_caret_visual_position(caret);
                const std::size_t row = at ? at->row : 0;
                if (row < rows->size()) v.scroll_offset = scroll_to_reveal(*rows, row, v.scroll_offset, viewport);
            }
        }

        // Metrics for the scrollbar; another frame when the text starts or stops being scrollable.
        vertical_scrollbar::VerticalScrollbarMetrics& metrics = *v.scroll_metrics;
        const auto scrollable = [](const vertical_scrollbar::VerticalScrollbarMetrics& m) {
            return m.viewport_height > 0 && m.content_height - m.viewport_height > 0;
        };
        // Read before the metrics are overwritten, while they still hold the previous frame's
        // values.
        const bool was_scrollable = scrollable(metrics);
        metrics.content_height = std::max(content_height(*rows), 0.0f);
        metrics.viewport_height = std::max(viewport, 0.0f);
        metrics.scroll_position = std::max(v.scroll_offset, 0.0f);
        scrollable_changed = was_scrollable != scrollable(metrics);

        const bool focused = window.is_focused(core.focus_handle);
        const text_utils::ByteRange sel = core.selected_range;
        const bool selection_shown = focused && sel.start < sel.end;
        if (selection_shown) {
            const std::vector<SelectionPaintSpan> spans = selection_spans(
                *rows, core.content.view(), sel, core.selection_reversed, bounds.origin, v.scroll_offset);
            const float wanted = core.selection_corner_radius ? core.selection_corner_radius(cx) : 0.0f;
            if (!(wanted > 0)) {
                for (const SelectionPaintSpan& span : spans) {
                    state_.selection_quads.push_back(
                        filled({{span.start_x, span.top}, {span.end_x - span.start_x, span.bottom - span.top}},
                               selection_color, 0));
                }
            } else {
                float widest = 0;
                for (const SelectionPaintSpan& span : spans)
                    widest = std::max(widest, std::abs(span.end_x - span.start_x));
                // Limited to half a line and half the widest span, so the corners fit. Wanted 8,
                // line height 20 and widest 12 give min(8, 10, 6) = 6.
                const float radius = std::min({wanted, 0.5f * v.effective_line_height(), 0.5f * widest});
                if (radius > 0 && !spans.empty()) {
                    selection_path::HighlightedRange range;
                    for (const SelectionPaintSpan& span : spans) range.lines.push_back({span.start_x, span.end_x});
                    range.start_y = spans.front().top;
                    range.line_height = v.effective_line_height();
                    range.corner_radius = radius;
                    state_.selection_paths = range.outline_paths();
                }
            }
        }
        state_.selection_background = selection_color;

        // With a selection shown the caret stays on and ignores the blink state.
        if (selection_shown || (focused && (core.cursor_visible || ui::cursor_held_visible(app)))) {
            const auto at = v.resolve_caret_visual_position(caret);
            if (at && at->row < rows->size()) {
                const VisualLine& row = (*rows)[at->row];
                const float top = bounds.top() + row.y - v.scroll_offset;
                // The 2 px bar starts half a pixel left of the column's x: 40 gives 39.5 to 41.5.
                state_.cursor =
                    filled({{bounds.left() + x_at(row, at->column) - 0.5f, top}, {2, row.height}}, cursor_color, 1);
            }
        }
    });
    if (scrollable_changed) window.request_animation_frame();
}

void TextAreaElement::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    const TextArea& view = view_.read(app);
    // The origin is captured by value, because mouse handling can call this after paint has
    // returned and `bounds` is gone.
    text_input_core::wire_paint_input(view_, view, bounds, window,
                                      [origin = bounds.origin](const TextArea& v, ui::Point<float> p) {
                                          return v.index_for_mouse_position(p, origin);
                                      });
    const VisualLines rows = view.visual_lines;
    const float scroll = view.scroll_offset;
    const float line_height = view.effective_line_height();
    // Drawing order is stacking order: selection below the text, caret above it, edge fades last.
    window.with_content_mask(bounds, [&] {
        for (const ui::Quad& q : state_.selection_quads) window.paint_quad(q);
        for (const ui::Path& p : state_.selection_paths) window.paint_path(p, state_.selection_background);
        for (const VisualLine& row : *rows) {
            const float top = bounds.top() + row.y - scroll;
            // In a viewport from 0 to 100, a 20 px row at -25 ends at -5 and is skipped; one at
            // -10 is drawn and cut by the mask.
            if (top + row.height < bounds.top() || top > bounds.bottom()) continue;
            window.paint_shaped_line(*row.shaped_line, {bounds.left(), top}, line_height);
        }
        if (state_.cursor) window.paint_quad(*state_.cursor);
        if (view.has_scrollbar && view.scrollbar_style.edge_fade_color) {
            vertical_scrollbar::paint_vertical_scroll_edge_fades(bounds, *view.scroll_metrics,
                                                                 *view.scrollbar_style.edge_fade_color, window);
        }
    });
    // Comes last because `view` above is a reference to the same entity that this update modifies.
    view_.update(app, [&](TextArea& v) { v.last_bounds = bounds; });
}

}  // namespace ui_primitives::text_area
