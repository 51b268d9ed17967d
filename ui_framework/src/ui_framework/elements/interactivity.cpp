/*
 * Turns the handlers and styles collected on an element into a hitbox, a resolved style and input
 * listeners for one frame. prepaint comes first, as it fetches the persistent State and inserts
 * the hitbox that interactive_style and paint read. paint then hands the handlers over to the
 * window's listeners, so they are gone from this object afterwards. Listeners of successive frames
 * share the State, which lets a press in one frame and its release in a later one make a click.
 */
#include "ui_framework/elements/interactivity.hpp"

#include <cmath>

namespace ui {

namespace {

// How far the pointer must travel with the button held before a press on a drag source becomes a drag.
constexpr float kDragThreshold = 3;

}  // namespace

// Held through a shared_ptr in the window's element state, so a listener and the next frame's
// element see the same progress of a press, hover or drag.
struct Interactivity::State {
    std::optional<MouseDownEvent> pending_press;  // a left press that may become a click
    bool hovered = false;
    std::optional<Point<float>> drag_start;  // a left press on a drag source
    Point<float> grab_offset;
    bool dragging = false;                      // the current press became a drag: its release is no click
    std::optional<std::string> keyboard_press;  // "enter" or "space" went down while the element was focused
};

// Lists what depends on the pointer being over this element. group_hover is absent because it
// tests the group's hitbox, while a focus handle counts because paint registers the hitbox as
// focusable.
bool Interactivity::needs_hitbox() const {
    return occlude || hover_style || group || active_style || !mouse_down.empty() || !capture_mouse_down.empty() ||
           !mouse_up.empty() || !mouse_up_out.empty() || !mouse_move.empty() || !scroll_wheel.empty() ||
           !click.empty() || !hover.empty() || drag || !drop.empty() || !drag_over.empty() || !drag_move.empty() ||
           cursor.has_value() || focus_handle.has_value();
}

bool Interactivity::needs_dispatch_node() const {
    return focus_handle || !key_context.is_empty() || tab_group || !key_listeners.empty() || !action_listeners.empty();
}

std::optional<HitboxId> Interactivity::prepaint(bool has_id, Bounds bounds, Window& window, bool force_hitbox) {
    state_.reset();
    hitbox_.reset();
    // An element with neither an id nor a focus handle has no key for its state. Its plain mouse
    // handlers still work, but click, hover and drag handlers need the State and do not run.
    if ((has_id || focus_handle) && needs_hitbox()) {
        // Without an id of its own the element is named by its focus handle.
        std::optional<ElementId> name =
            has_id ? std::nullopt : std::optional(ElementId::focus_handle(focus_handle->id()));
        state_ = window.with_element_id(name, [&] {
            return window.with_element_state<std::shared_ptr<State>>(
                ElementId("interactive"), [](std::optional<std::shared_ptr<State>> previous) {
                    // Reuses the previous frame's State and makes a new one only when there is
                    // none.
                    auto s = previous ? *previous : std::make_shared<State>();
                    return std::pair{s, s};
                });
        });
    }
    // force_hitbox lets the caller get a hitbox for an element that has no pointer behaviour of
    // its own.
    if (needs_hitbox() || force_hitbox) {
        hitbox_ = window.insert_hitbox(bounds, occlude);
    }
    group_hitbox_ = group_hover ? window.group_hitbox(group_hover->first) : std::nullopt;
    return hitbox_;
}

// Refinements are applied in a fixed order, the later ones winning where they set the same
// property: focus, hover, group hover, active, drag over.
Style Interactivity::interactive_style(const Style& base, Window& window) const {
    Style style = base;
    if (focus_style && focus_handle && window.is_focused(*focus_handle)) {
        style.refine(*focus_style);
    }
    const bool hovered = hitbox_ && window.is_hovered(*hitbox_);
    if (hover_style && hovered) {
        style.refine(*hover_style);
    }
    if (group_hover && group_hitbox_ && window.is_hovered(*group_hitbox_)) {
        style.refine(group_hover->second);
    }
    // pending_press is set only where there are click handlers, so the active style depends on
    // them too. It is dropped while the held pointer is off the element.
    if (active_style && state_ && state_->pending_press && hovered) {
        style.refine(*active_style);
    }
    if (hovered && window.has_active_drag()) {
        const DragPayload& payload = window.active_drag_payload();
        for (const auto& [type, refinement] : drag_over) {
            if (payload.type() == type) {
                style.refine(refinement);
            }
        }
    }
    if (hovered && style.cursor) {
        window.set_cursor(*style.cursor);
    }
    return style;
}

void Interactivity::paint(Bounds bounds, Window& window, const std::function<void()>& paint_children) {
    if (!needs_dispatch_node()) {
        register_pointer_listener(bounds, window);
        paint_children();
        return;
    }
    window.with_dispatch_node([&] {
        DispatchTree::Node& node = window.current_dispatch_node();
        // Moved out, as the listeners below are, so paint can run only once per prepared element.
        node.context = std::move(key_context);
        node.tab_group = tab_group;
        node.group_index = tab_index.value_or(0);
        if (focus_handle) {
            // On a tab group the tab_index orders the group, as group_index above, so the group's
            // own handle is tracked without one.
            window.track_focus(*focus_handle, tab_group ? std::nullopt : tab_index);
            if (hitbox_) {
                window.register_focusable(*hitbox_, *focus_handle);
            }
        }
        if (focus_handle && !click.empty() && state_) {
            register_keyboard_click(window);
        }
        for (KeyListener& l : key_listeners) {
            window.on_key_event(std::move(l));
        }
        for (ActionListener& l : action_listeners) {
            window.on_action(std::move(l));
        }
        // Must follow the registrations above, because it moves the whole object, handlers
        // included, into its listener.
        register_pointer_listener(bounds, window);
        paint_children();
    });
}

void Interactivity::register_keyboard_click(Window& window) {
    // Enter or Space pressed and released on the focused element, without modifiers, clicks it.
    window.on_key_event([state = state_, handle = *focus_handle, click = click, hitbox = *hitbox_](
                            const InputEvent& event, DispatchPhase phase, Window& w, App& a) {
        if (phase != DispatchPhase::bubble || !w.is_focused(handle)) {
            return;
        }
        if (const auto* down = std::get_if<KeyDownEvent>(&event)) {
            if ((down->key == "enter" || down->key == "space") && !down->modifiers.any()) {
                state->keyboard_press = down->key;
                w.stop_propagation();
            }
        } else if (const auto* up = std::get_if<KeyUpEvent>(&event)) {
            // Only the key that went down here completes the click: Enter pressed and Space
            // released does nothing. A modifier held at release ends the press without a click.
            if (state->keyboard_press == up->key) {
                state->keyboard_press.reset();
                w.stop_propagation();
                if (up->modifiers.any()) {
                    return;
                }
                // Click handlers expect a mouse press and release, so both are made up at the
                // centre of the element. The final true marks the click as coming from the
                // keyboard; the pointer path passes false.
                Point<float> centre = w.hitbox_bounds(hitbox).value_or(Bounds{}).center();
                ClickEvent e{MouseDownEvent{MouseButton::left, centre, up->modifiers, 1},
                             MouseUpEvent{MouseButton::left, centre, up->modifiers, 1}, true};
                for (const auto& f : click) {
                    f(e, w, a);
                }
            }
        }
    });
}

void Interactivity::register_pointer_listener(Bounds bounds, Window& window) {
    if (!hitbox_) {
        return;
    }
    // The listener shares the collected handlers; the element itself is gone after this frame.
    auto self = std::make_shared<Interactivity>(std::move(*this));
    // The moved-from object gets these back, so its hitbox and state can still be read.
    hitbox_ = self->hitbox_;
    state_ = self->state_;
    group_hitbox_ = self->group_hitbox_;
    const HitboxId hitbox = *hitbox_;
    window.on_input([self, hitbox, bounds](const InputEvent& event, DispatchPhase phase, Window& w, App& a) {
        const Interactivity& it = *self;
        State* state = it.state_.get();
        const bool over = w.is_hovered(hitbox);
        if (const auto* down = std::get_if<MouseDownEvent>(&event)) {
            if (!over) {
                return;
            }
            // A press reaches this listener in both phases: capture_mouse_down handlers run in the
            // first, mouse_down handlers in the second.
            if (phase == DispatchPhase::capture) {
                for (const auto& f : it.capture_mouse_down) {
                    f(*down, w, a);
                }
                return;
            }
            // A handler registered without a button runs for any button.
            for (const auto& [button, f] : it.mouse_down) {
                if (!button || *button == down->button) {
                    f(*down, w, a);
                }
            }
            if (state && down->button == MouseButton::left) {
                if (!it.click.empty()) {
                    state->pending_press = *down;
                    // Asks for a new frame so that the active style shows.
                    w.refresh();
                }
                if (it.drag) {
                    state->drag_start = down->position;
                    // A press at (110, 55) on an element whose origin is (100, 50) gives the
                    // offset (10, 5).
                    state->grab_offset = down->position - bounds.origin;
                }
                state->dragging = false;
            }
            return;
        }
        // Beyond presses only the bubble phase is handled, so the handlers below run once per
        // event.
        if (phase != DispatchPhase::bubble) {
            return;
        }
        if (const auto* up = std::get_if<MouseUpEvent>(&event)) {
            // A release goes to just one of the two lists, depending on whether the pointer is
            // over the element.
            for (const auto& [button, f] : over ? it.mouse_up : it.mouse_up_out) {
                if (button == up->button) {
                    f(*up, w, a);
                }
            }
            if (over && w.has_active_drag() && up->button == MouseButton::left) {
                const DragPayload& payload = w.active_drag_payload();
                bool dropped = false;
                for (const auto& [type, f] : it.drop) {
                    // The payload type must match, and can_drop, if given, must agree. Propagation
                    // stops only after a handler has taken the drop, so a refused one can still
                    // reach others.
                    if (payload.type() == type && (!it.can_drop || it.can_drop(payload, w, a))) {
                        f(payload, w, a);
                        dropped = true;
                    }
                }
                if (dropped) {
                    w.stop_propagation();
                }
            }
            // Runs wherever the button is released, so letting go outside cancels the press and
            // does not leave it pending.
            if (state && up->button == MouseButton::left) {
                if (state->pending_press) {
                    MouseDownEvent press = *state->pending_press;
                    // Cleared before the click handlers run, so they see the press as finished.
                    state->pending_press.reset();
                    w.refresh();
                    if (over && !state->dragging) {
                        ClickEvent e{press, *up, false};
                        for (const auto& f : it.click) {
                            f(e, w, a);
                        }
                    }
                }
                state->drag_start.reset();
                state->dragging = false;
            }
        } else if (const auto* move = std::get_if<MouseMoveEvent>(&event)) {
            if (over) {
                for (const auto& f : it.mouse_move) {
                    f(*move, w, a);
                }
            }
            // Hover handlers run only when the value changes, not on each move.
            if (state && state->hovered != over) {
                state->hovered = over;
                for (const auto& f : it.hover) {
                    f(over, w, a);
                }
            }
            if (state && it.drag && state->drag_start && !state->dragging &&
                move->pressed_button == MouseButton::left) {
                Point<float> d = move->position - *state->drag_start;
                // The distance is a straight line: 2 right and 2 down is about 2.83 and stays a
                // press, while 3 to one side starts the drag.
                if (std::hypot(d.x, d.y) >= kDragThreshold) {
                    // Keeps further moves from starting the drag again and the release from
                    // counting as a click.
                    state->dragging = true;
                    AnyView preview = it.drag->preview ? it.drag->preview(state->grab_offset, w, a) : AnyView();
                    w.start_drag(it.drag->payload, std::move(preview), state->grab_offset);
                }
            }
            if (w.has_active_drag()) {
                const DragPayload& payload = w.active_drag_payload();
                // Not limited to the pointer being over the element; handlers get the bounds and
                // can judge the position themselves.
                for (const auto& [type, f] : it.drag_move) {
                    if (payload.type() == type) {
                        f(move->position, bounds, payload, w, a);
                    }
                }
            }
        } else if (std::holds_alternative<MouseExitEvent>(event)) {
            // Ends the hover without testing the pointer, so handlers that were told true also get
            // their false.
            if (state && state->hovered) {
                state->hovered = false;
                for (const auto& f : it.hover) {
                    f(false, w, a);
                }
            }
        } else if (const auto* wheel = std::get_if<ScrollWheelEvent>(&event)) {
            if (over) {
                for (const auto& f : it.scroll_wheel) {
                    f(*wheel, w, a);
                }
            }
        }
    });
}

}  // namespace ui
