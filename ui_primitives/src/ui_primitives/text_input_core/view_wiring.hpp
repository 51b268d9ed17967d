#pragma once
// The window wiring every text widget over a TextInputCore needs in the same form: autofocus, the focus and blur
// subscriptions and the mouse buttons on render, the mouse drag of a selection and the input-method handler on
// paint; and what their text elements lay out and paint alike. A widget `V` has public members `core` (TextInputCore),
// `focus_subscription` and `blur_subscription` (optional subscriptions), `ensure_cursor_blink_task`, `on_mouse_down`
// and `on_mouse_up`; the widgets differ only in how a mouse position becomes a content offset.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/text_input_core/text_input_core.hpp"

namespace ui_primitives::text_input_core {

// Focuses the view once after its first render when it asks for autofocus, and subscribes to its focus handle while
// the subscriptions are unset: focus starts the caret blinking from the visible phase (`ensure_cursor_blink_task` is
// the view's), blur stops it visible and tells the owner.
template <typename V>
void wire_focus(V& view, ui::Window& window, ui::Context<V>& cx) {
    const ui::WeakEntity<V> weak = cx.weak_entity();
    TextInputCore& core = view.core;
    if (core.autofocus && !core.autofocus_applied) {
        core.autofocus_applied = true;
        window.defer(cx, [weak](ui::Window& w, ui::App& app) {
            auto handle = weak.update(app, [](V& v) { return v.core.focus_handle; });
            if (handle) w.focus(*handle);
        });
    }
    if (!view.focus_subscription) {
        view.focus_subscription = window.on_focus(core.focus_handle, [weak](ui::Window&, ui::App& app) {
            weak.update(app, [](V& v, ui::Context<V>& c) {
                v.core.focused = true;
                v.core.pause_blink();
                v.ensure_cursor_blink_task(c);
                c.notify();
            });
        });
    }
    if (!view.blur_subscription) {
        view.blur_subscription = window.on_blur(core.focus_handle, [weak](ui::Window& w, ui::App& app) {
            weak.update(app, [&](V& v, ui::Context<V>& c) {
                v.core.focused = false;
                v.core.blink_task_running = false;
                v.core.cursor_visible = true;
                // The field's own menu takes the focus when it opens: its Copy and Cut need the selection.
                bool menu_open = false;
                if constexpr (requires { v.context_menu.is_open(); }) menu_open = v.context_menu.is_open();
                v.core.dispatch_blur(w, c, menu_open);
                c.notify();
            });
        });
    }
}

// Sends the left button's press on `root` to the view's `on_mouse_down`, and its release, inside or outside, to
// `on_mouse_up` (a drag that leaves the box still ends).
template <typename V>
void wire_mouse_buttons(ui::Div& root, const ui::WeakEntity<V>& weak) {
    root.on_mouse_down(ui::MouseButton::left, [weak](const ui::MouseDownEvent& e, ui::Window& w, ui::App& app) {
        weak.update(app, [&](V& v, ui::Context<V>& c) { v.on_mouse_down(e, w, c); });
    });
    const auto up = [weak](const ui::MouseUpEvent& e, ui::Window& w, ui::App& app) {
        weak.update(app, [&](V& v, ui::Context<V>& c) { v.on_mouse_up(e, w, c); });
    };
    root.on_mouse_up(ui::MouseButton::left, up);
    root.on_mouse_up_out(ui::MouseButton::left, up);
}

// While a mouse selection is under way, extends it to the offset `offset_at(view, position)` names on every move and
// ends it on the left button's release; while the view has focus, makes it the window's input handler over `bounds`.
template <typename V, typename OffsetAt>
void wire_paint_input(const ui::Entity<V>& entity, const V& view, ui::Bounds bounds, ui::Window& window,
                      OffsetAt offset_at) {
    const ui::FocusHandle focus = view.core.focus_handle;
    if (view.core.is_selecting) {
        window.on_mouse_event<ui::MouseMoveEvent>([weak = entity.downgrade(), offset_at](const ui::MouseMoveEvent& e,
                                                                                         ui::DispatchPhase phase,
                                                                                         ui::Window&, ui::App& a) {
            if (phase != ui::DispatchPhase::bubble) return;
            weak.update(a, [&](V& v, ui::Context<V>& cx) {
                if (!v.core.is_selecting) return;
                v.core.select_to(offset_at(v, e.position));
                cx.notify();
            });
        });
        window.on_mouse_event<ui::MouseUpEvent>(
            [weak = entity.downgrade()](const ui::MouseUpEvent& e, ui::DispatchPhase phase, ui::Window&, ui::App& a) {
                if (phase != ui::DispatchPhase::bubble || e.button != ui::MouseButton::left) return;
                weak.update(a, [](V& v) { v.core.is_selecting = false; });
            });
    }
    if (window.is_focused(focus)) {
        window.handle_input(focus, std::make_shared<ui::ElementInputHandler<V>>(entity, bounds));
    }
}

// The layout a widget's text element asks for: the whole of the box the widget gives it.
inline ui::LayoutId request_full_size_layout(ui::Window& window) {
    ui::Style style;
    style.layout.size.width = ui::relative(1);
    style.layout.size.height = ui::relative(1);
    return window.request_layout(style);
}

// The colours a text element paints with: the widget's own where it sets them, else shades of the text colour.
struct TextPaintColors {
    ui::Hsla placeholder;
    ui::Hsla selection;
    ui::Hsla cursor;
};
inline TextPaintColors text_paint_colors(const TextInputCore& core, ui::App& app, const ui::Hsla& base) {
    return {core.placeholder_color ? core.placeholder_color(app) : base.opacity(0.35f),
            core.selection_color ? core.selection_color(app) : base.opacity(0.18f),
            core.cursor_color ? core.cursor_color(app) : base};
}

// `length` bytes of text in `color` as runs, the composing text's bytes `marked` (clamped to the text) underlined.
inline std::vector<ui::TextRun> composing_text_runs(std::size_t length, std::optional<ByteRange> marked,
                                                    const ui::Font& font, const ui::Hsla& color) {
    std::vector<ui::TextRun> runs;
    const auto add_run = [&](std::size_t len, bool underline) {
        if (len == 0) return;
        ui::TextRun run{len, font, color, {}, {}, {}};
        if (underline) run.underline = ui::UnderlineStyle{color, 1, false, false};
        runs.push_back(std::move(run));
    };
    if (marked) {
        const std::size_t start = std::min(marked->start, length);
        const std::size_t end = std::clamp(marked->end, start, length);
        add_run(start, false);
        add_run(end - start, true);
        add_run(length - end, false);
    } else {
        add_run(length, false);
    }
    return runs;
}

}  // namespace ui_primitives::text_input_core
