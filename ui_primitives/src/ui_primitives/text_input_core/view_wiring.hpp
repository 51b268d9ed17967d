#pragma once
// The window wiring every text widget over a TextInputCore needs in the same form: autofocus, the focus and blur
// subscriptions and the mouse buttons on render, the mouse drag of a selection and the input-method handler on
// paint. A widget `V` has public members `core` (TextInputCore), `focus_subscription` and `blur_subscription`
// (optional subscriptions), `ensure_cursor_blink_task`, `on_mouse_down` and `on_mouse_up`; the widgets differ only in
// how a mouse position becomes a content offset.

#include <memory>
#include <optional>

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
                v.core.dispatch_blur(w, c);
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

}  // namespace ui_primitives::text_input_core
