#pragma once
// Interactivity: what an element does with input. It owns the listeners an element builder collects (mouse
// buttons, moves, wheel, hover, clicks, drags and drops, keys and actions) and its focus settings (the tracked
// focus handle, key context, tab index and group, focus style); it inserts the element's hitbox in prepaint and in
// paint registers the frame's pointer listeners and the element's dispatch node. Presses, hover and drag starts
// survive re-renders in element state, so an element that must see a whole click or drag needs an id (or a
// tracked focus handle, which names it as well).
//
// Phases: capture listeners run root first in registration order; bubble listeners innermost first (an element
// registers before its children, and bubble walks the registrations backwards). A listener that calls
// `window.stop_propagation()` ends the walk.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

// Every pointer move while a drag of T runs, for elements that asked with `on_drag_move<T>`, over them or not.
template <typename T>
struct DragMoveEvent {
    Point<float> position;
    Bounds bounds;  // the listening element's bounds
    const T& payload;
};

class Interactivity {
public:
    using MouseDownHandler = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using MouseUpHandler = std::function<void(const MouseUpEvent&, Window&, App&)>;
    using MouseMoveHandler = std::function<void(const MouseMoveEvent&, Window&, App&)>;
    using ScrollHandler = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
    using ClickHandler = std::function<void(const ClickEvent&, Window&, App&)>;
    using HoverHandler = std::function<void(bool, Window&, App&)>;
    using DropHandler = std::function<void(const DragPayload&, Window&, App&)>;
    using DragMoveHandler = std::function<void(Point<float>, Bounds, const DragPayload&, Window&, App&)>;
    using CanDrop = std::function<bool(const DragPayload&, Window&, App&)>;
    // Builds the preview shown under the pointer: given where in the element the pointer grabbed it.
    using DragPreview = std::function<AnyView(Point<float> grab_offset, Window&, App&)>;

    struct DragSource {
        DragPayload payload;
        DragPreview preview;
    };

    // ---- What the element's builder collects.
    std::vector<std::pair<std::optional<MouseButton>, MouseDownHandler>> mouse_down;  // none: any button
    std::vector<MouseDownHandler> capture_mouse_down;
    std::vector<std::pair<MouseButton, MouseUpHandler>> mouse_up;
    std::vector<std::pair<MouseButton, MouseUpHandler>> mouse_up_out;
    std::vector<MouseMoveHandler> mouse_move;
    std::vector<ScrollHandler> scroll_wheel;
    std::vector<ClickHandler> click;
    std::vector<HoverHandler> hover;
    std::optional<StyleRefinement> hover_style;
    std::optional<StyleRefinement> active_style;
    std::optional<std::string> group;
    std::optional<std::pair<std::string, StyleRefinement>> group_hover;
    std::optional<DragSource> drag;
    std::vector<std::pair<detail::TypeKey, DropHandler>> drop;
    std::vector<std::pair<detail::TypeKey, StyleRefinement>> drag_over;
    std::vector<std::pair<detail::TypeKey, DragMoveHandler>> drag_move;
    CanDrop can_drop;
    bool occlude = false;
    std::optional<Cursor> cursor;

    std::optional<FocusHandle> focus_handle;
    KeyContext key_context;
    std::optional<int> tab_index;
    bool tab_group = false;
    std::optional<StyleRefinement> focus_style;  // while `focus_handle` itself is focused
    std::vector<KeyListener> key_listeners;
    std::vector<ActionListener> action_listeners;

    // True when the element needs a hitbox for what it collected.
    bool needs_hitbox() const;
    // True when the element needs its own node in the frame's dispatch tree.
    bool needs_dispatch_node() const;

    // Prepaint (with the element's id, if any, on the window's id path): fetches the element state and inserts the
    // hitbox when `needs_hitbox() || force_hitbox`. Returns the hitbox.
    std::optional<HitboxId> prepaint(bool has_id, Bounds bounds, Window& window, bool force_hitbox = false);
    // Within prepaint: runs `f` with this element registered as its hover group.
    template <typename F>
    void with_group(Window& window, F&& f) {
        if (group && hitbox_) {
            window.with_group(*group, *hitbox_, std::forward<F>(f));
        } else {
            f();
        }
    }
    // Paint: the style refined by focus, hover, group-hover, active and drag-over styles; sets the cursor.
    Style interactive_style(const Style& base, Window& window) const;
    // Paint: opens the element's dispatch node, registers the frame's listeners (before the children, so bubbling
    // reaches them first) and runs `paint_children` inside the node. The collected handlers move into the frame.
    void paint(Bounds bounds, Window& window, const std::function<void()>& paint_children);

    std::optional<HitboxId> hitbox() const { return hitbox_; }

private:
    struct State;
    void register_pointer_listener(Bounds bounds, Window& window);
    void register_keyboard_click(Window& window);

    std::optional<HitboxId> hitbox_;
    std::optional<HitboxId> group_hitbox_;
    std::shared_ptr<State> state_;
};

}  // namespace ui
