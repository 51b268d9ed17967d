/*
 * Shapes one line of text for an input view and draws it with its selection and caret. The
 * prepaint step picks the string, shapes it, settles the scroll offset kept on the view and leaves
 * what is to be drawn in state_. The paint step draws from state_ and then stores the line and its
 * geometry on the view. Prepaint has to come first, because paint dereferences the line without a
 * check. The core's offsets count bytes of the content while the line is indexed by bytes of the
 * displayed string, so non-empty content has its offsets converted before they meet the line.
 */
#include "ui_primitives/input/text_element.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/text_input_core/view_wiring.hpp"

namespace ui_primitives::input {

namespace {

ui::Quad filled(ui::Bounds bounds, ui::Hsla color, float radius) {
    ui::Quad q;
    q.bounds = bounds;
    q.background = ui::Background::color(color);
    q.border_color = ui::transparent_black();
    q.corner_radii = ui::Corners<float>::all(radius);
    return q;
}

}  // namespace

// The x values are measured from the start of the line, so subtracting `scroll` gives a position
// inside the box.
float scroll_to_show(float scroll, float width, float line_width, float caret_x, std::optional<float> selection_start_x,
                     std::optional<float> selection_end_x) {
    // Written as a negation so that a NaN width also leaves the scroll unchanged.
    if (!(width > 0)) return scroll;
    float next = scroll;
    bool follow_caret = true;
    if (selection_start_x && selection_end_x) {
        const float lo = std::min(*selection_start_x, *selection_end_x);
        const float hi = std::max(*selection_start_x, *selection_end_x);
        // A selection that fits takes precedence over the caret. With width 100, scroll 0 and a
        // selection from 50 to 120, the left edge is already in view, but 120 is past 97, so the
        // scroll becomes 23.
        if (hi - lo <= width) {
            follow_caret = false;
            next = lo - scroll < 1 ? lo - 1 : scroll;
            if (hi - next > width - 3) next = hi - (width - 3);
        }
    }
    if (follow_caret) {
        // With width 100 and scroll 0, a caret at 150 moves the scroll to 53, which puts it at 97
        // in the box.
        if (caret_x - scroll > width - 3) {
            next = caret_x - (width - 3);
        } else if (caret_x - scroll < 1) {
            next = caret_x - 1;
        } else {
            next = scroll;
        }
    }
    // The lower bound is applied first: a caret at 0 asks for -1 and gets 0. A line of 150 in a
    // box of 100 scrolls to 53 at most, and a line that fits with its 3 px margin stays at 0.
    return std::min(std::max(next, 0.0f), std::max(line_width - width + 3, 0.0f));
}

ui::LayoutId SingleLineInputTextElement::request_layout(ui::Window& window, ui::App&) {
    return text_input_core::request_full_size_layout(window);
}

void SingleLineInputTextElement::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    const ui::TextStyle& text_style = window.text_style();
    const float font_size = text_style.font_size_pixels(window.rem_size());
    const ui::Hsla base = text_style.color;
    const ui::Font font = text_style.font();

    view_.update(app, [&](SingleLineInput& v, ui::Context<SingleLineInput>& cx) {
        const TextInputCore& core = v.core;
        const auto [placeholder_color, selection_color, cursor_color] =
            text_input_core::text_paint_colors(core, cx, base);
        const float wanted_radius = core.selection_corner_radius ? core.selection_corner_radius(cx) : 0;

        std::string display;
        ui::Hsla color = base;
        // Tested before the mask, so an empty masked input still shows its placeholder.
        if (core.content.empty()) {
            display = core.placeholder.str();
            color = placeholder_color;
        } else if (v.masked) {
            display = masked_display_text(core.content, v.mask_char);
        } else {
            display = core.content.str();
        }

        std::optional<ByteRange> marked;
        // The marked range is converted because masking can change byte lengths. It is skipped for
        // empty content, where the displayed string is the placeholder.
        if (core.marked_range && !core.content.empty())
            marked = ByteRange{v.layout_byte_for_content_byte(core.marked_range->start),
                               v.layout_byte_for_content_byte(core.marked_range->end)};
        std::vector<ui::TextRun> runs = text_input_core::composing_text_runs(display.size(), marked, font, color);
        // Keeps at least one run, of zero length, so that an empty line still carries a font and a
        // colour.
        if (runs.empty()) runs.push_back(ui::TextRun{0, font, color, {}, {}, {}});
        std::shared_ptr<const ui::ShapedLine> line = window.text_system().shape_line_shared(display, font_size, runs);
        // Receives the displayed string, so a masked input reports its mask and not its content.
        window.add_automation_text(display);

        const float text_height = line->ascent + line->descent;
        float line_height = std::max(bounds.size.height, text_height);
        if (std::isnan(line_height)) line_height = bounds.size.height;
        // Text taller than the box overflows equally above and below: a 26 px line in a 20 px box
        // starts 3 px above the top. Otherwise the line height equals the box height and the line
        // starts at the top.
        const float origin_y = bounds.top() + (bounds.size.height - line_height) / 2;

        // Display offsets of the caret and the selection (mask aware; the placeholder has only offset 0).
        const bool empty = core.content.empty();
        const auto x_of = [&](std::size_t content_offset) {
            return line->x_for_index(empty ? 0 : v.layout_byte_for_content_byte(content_offset));
        };
        const ByteRange sel = core.selected_range;
        const float caret_x = x_of(core.cursor_offset());
        const float start_x = x_of(sel.start);
        const float end_x = x_of(sel.end);
        if (bounds.size.width > 0) {
            const float next =
                sel.start < sel.end
                    ? scroll_to_show(v.scroll_offset, bounds.size.width, line->width, caret_x, start_x, end_x)
                    : scroll_to_show(v.scroll_offset, bounds.size.width, line->width, caret_x, {}, {});
            // Notifies only on a real change; an unconditional notify would ask for another update
            // on every prepaint.
            if (next != v.scroll_offset) {
                v.scroll_offset = next;
                cx.notify();
            }
        }
        const float scroll = v.scroll_offset;

        const bool focused = window.is_focused(core.focus_handle);
        const bool selection_shown = focused && sel.start < sel.end;
        // A visible selection keeps the caret shown through the blink's off phase.
        const bool caret_shown = (focused && (core.cursor_visible || ui::cursor_held_visible(app))) || selection_shown;

        // Replaces the whole state, so a caret or selection from an earlier prepaint does not
        // linger.
        state_ = PrepaintState{line, std::nullopt, std::nullopt, origin_y, line_height, scroll};
        if (caret_shown) {
            state_.cursor = filled({{bounds.left() + caret_x - scroll, origin_y}, {2, line_height}}, cursor_color, 1);
        }
        if (selection_shown) {
            const float x0 = bounds.left() + start_x - scroll;
            const float x1 = bounds.left() + end_x - scroll;
            const float width = x1 - x0;
            float radius = 0;
            if (wanted_radius > 0) {
                // The radius is capped at half of each side: a wanted 8 on a quad 10 wide and 20
                // high becomes 5.
                radius = std::min({wanted_radius, line_height / 2, width <= 1 ? 0.5f : width / 2});
            }
            state_.selection = filled({{x0, origin_y}, {width, line_height}}, selection_color, radius);
        }
    });
}

void SingleLineInputTextElement::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    const SingleLineInput& view = view_.read(app);
    text_input_core::wire_paint_input(view_, view, bounds, window, [](const SingleLineInput& v, ui::Point<float> p) {
        return v.index_for_mouse_position(p);
    });
    window.with_content_mask(bounds, [&] {
        // The selection goes beneath the text and the caret on top of it, all clipped to the box
        // because scrolled text can extend past it.
        if (state_.selection) window.paint_quad(*state_.selection);
        window.paint_shaped_line(*state_.line, {bounds.left() - state_.scroll_offset, state_.text_origin_y},
                                 state_.line_height);
        if (state_.cursor) window.paint_quad(*state_.cursor);
    });
    view_.update(app, [&](SingleLineInput& v) {
        v.last_layout = state_.line;
        v.last_bounds = bounds;
        v.last_text_origin_y = state_.text_origin_y;
        v.last_line_height = state_.line_height;
    });
}

}  // namespace ui_primitives::input
