#pragma once
// `div()`: the general container. Styled with the flexbox subset, decorated (background, border, radii, shadows,
// outline, opacity), clipping when its overflow is hidden or scrolls, and interactive (interactivity.hpp):
// hover/active styles, pointer listeners, clicks, drags and drops.

#include <functional>
#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/interactivity.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

class Div : public Element, public Styled<Div> {
public:
    using MouseDownHandler = Interactivity::MouseDownHandler;
    using MouseUpHandler = Interactivity::MouseUpHandler;
    using MouseMoveHandler = Interactivity::MouseMoveHandler;
    using ScrollHandler = Interactivity::ScrollHandler;
    using ClickHandler = Interactivity::ClickHandler;
    using HoverHandler = Interactivity::HoverHandler;

    Div&& id(ElementId id) {
        id_ = std::move(id);
        return std::move(*this);
    }
    Div&& child(AnyElement element) {
        children_.push_back(std::move(element));
        return std::move(*this);
    }
    Div&& children(std::vector<AnyElement> elements) {
        for (AnyElement& e : elements) {
            children_.push_back(std::move(e));
        }
        return std::move(*this);
    }
    // Styles applied while the pointer is over the element / while it is pressed.
    Div&& hover(StyleRefinement style) {
        interactivity_.hover_style = std::move(style);
        return std::move(*this);
    }
    Div&& active(StyleRefinement style) {
        interactivity_.active_style = std::move(style);
        return std::move(*this);
    }
    // Names this element as a hover group for its descendants.
    Div&& group(std::string name) {
        interactivity_.group = std::move(name);
        return std::move(*this);
    }
    // A style applied while the pointer is over the enclosing group `name`.
    Div&& group_hover(std::string name, StyleRefinement style) {
        interactivity_.group_hover = std::pair{std::move(name), std::move(style)};
        return std::move(*this);
    }
    // Style functions run at request_layout, in order, over the element's own refinement.
    Div&& style_function(StyleFunction f) {
        style_functions_.push_back(std::move(f));
        return std::move(*this);
    }
    // Blocks hover and mouse events for everything beneath (dialog panels, backdrops).
    Div&& occlude() {
        interactivity_.occlude = true;
        return std::move(*this);
    }
    // Shares the scroll state of this (overflow scroll) div with its owner. Without a handle a scrolling div with
    // an id keeps its offset in element state.
    Div&& track_scroll(ScrollHandle handle) {
        scroll_ = std::move(handle);
        return std::move(*this);
    }

    // ---- Pointer listeners (bubble phase unless named capture; see interactivity.hpp).
    Div&& on_mouse_down(MouseButton button, MouseDownHandler f);
    Div&& on_any_mouse_down(MouseDownHandler f);
    // Capture phase: before any bubble listener, root first.
    Div&& capture_any_mouse_down(MouseDownHandler f);
    Div&& on_mouse_up(MouseButton button, MouseUpHandler f);
    // A release of `button` anywhere but over this element.
    Div&& on_mouse_up_out(MouseButton button, MouseUpHandler f);
    Div&& on_mouse_move(MouseMoveHandler f);
    Div&& on_scroll_wheel(ScrollHandler f);
    // A left press and release over the element (needs an id).
    Div&& on_click(ClickHandler f);
    // The pointer entered (true) or left (false) the element or the window (needs an id).
    Div&& on_hover(HoverHandler f);

    // ---- Drag and drop (needs an id).

    // Pressing and moving the pointer 3 px starts a drag carrying `payload`; `preview` builds the view drawn under
    // the pointer, given where in the element the pointer grabbed it.
    template <typename T>
    Div&& on_drag(T payload, Interactivity::DragPreview preview) {
        interactivity_.drag = Interactivity::DragSource{DragPayload::of(std::move(payload)), std::move(preview)};
        return std::move(*this);
    }
    // Releasing a drag of T over this element (when `can_drop` allows it) calls `f` and stops the release there.
    template <typename T>
    Div&& on_drop(std::function<void(const T&, Window&, App&)> f) {
        interactivity_.drop.emplace_back(detail::type_key<T>(), [f = std::move(f)](const DragPayload& p, Window& w,
                                                                                   App& a) { f(*p.get<T>(), w, a); });
        return std::move(*this);
    }
    // A style applied while a drag of T is over this element.
    template <typename T>
    Div&& drag_over(StyleRefinement style) {
        interactivity_.drag_over.emplace_back(detail::type_key<T>(), std::move(style));
        return std::move(*this);
    }
    Div&& can_drop(Interactivity::CanDrop predicate) {
        interactivity_.can_drop = std::move(predicate);
        return std::move(*this);
    }
    // Every pointer move while a drag of T runs, wherever the pointer is.
    template <typename T>
    Div&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> f) {
        interactivity_.drag_move.emplace_back(
            detail::type_key<T>(),
            [f = std::move(f)](Point<float> position, Bounds bounds, const DragPayload& p, Window& w, App& a) {
                f(DragMoveEvent<T>{position, bounds, *p.get<T>()}, w, a);
            });
        return std::move(*this);
    }

    // ---- Focus and keys.

    // This element is `handle`'s place in the focus tree: a press on it focuses the handle, key events and actions
    // reach its listeners while the focus is on it or inside it.
    Div&& track_focus(FocusHandle handle) {
        interactivity_.focus_handle = std::move(handle);
        return std::move(*this);
    }
    // The key context this element opens ("SingleLineInput"): key bindings whose predicate names it apply inside.
    Div&& key_context(KeyContext context) {
        interactivity_.key_context = std::move(context);
        return std::move(*this);
    }
    // The tab index of the tracked handle, or of this element's tab group.
    Div&& tab_index(int index) {
        interactivity_.tab_index = index;
        return std::move(*this);
    }
    // The tab stops inside form a group: ordered among themselves, placed as one among the group's siblings.
    Div&& tab_group() {
        interactivity_.tab_group = true;
        return std::move(*this);
    }
    // Marks the element disabled in the automation tree (components that refuse input while disabled say so).
    Div&& disabled_attribute(bool disabled) {
        disabled_ = disabled;
        return std::move(*this);
    }
    // A style applied while the tracked handle itself is focused.
    Div&& focus(StyleRefinement style) {
        interactivity_.focus_style = std::move(style);
        return std::move(*this);
    }
    using KeyDownHandler = std::function<void(const KeyDownEvent&, Window&, App&)>;
    using ModifiersHandler = std::function<void(const ModifiersChangedEvent&, Window&, App&)>;
    // Key-downs along the focused path that no binding took: bubble (innermost first) and capture (root first).
    Div&& on_key_down(KeyDownHandler f) { return key_listener<KeyDownEvent>(DispatchPhase::bubble, std::move(f)); }
    Div&& capture_key_down(KeyDownHandler f) {
        return key_listener<KeyDownEvent>(DispatchPhase::capture, std::move(f));
    }
    Div&& on_modifiers_changed(ModifiersHandler f) {
        return key_listener<ModifiersChangedEvent>(DispatchPhase::bubble, std::move(f));
    }
    // Action `A` dispatched along the focused path, innermost first. Running the listener handles the action (it
    // goes no further) unless it calls `window.propagate_action()`.
    template <typename A>
    Div&& on_action(std::function<void(const A&, Window&, App&)> f) {
        return action_listener<A>(DispatchPhase::bubble, std::move(f));
    }

    StyleRefinement& style() { return style_; }

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    template <typename E>
    Div&& key_listener(DispatchPhase phase, std::function<void(const E&, Window&, App&)> f) {
        interactivity_.key_listeners.push_back(
            [phase, f = std::move(f)](const InputEvent& event, DispatchPhase at, Window& w, App& a) {
                if (const auto* e = std::get_if<E>(&event); e && at == phase) {
                    f(*e, w, a);
                }
            });
        return std::move(*this);
    }
    template <typename A>
    Div&& action_listener(DispatchPhase phase, std::function<void(const A&, Window&, App&)> f) {
        register_action<A>();
        interactivity_.action_listeners.push_back(
            ActionListener{detail::type_key<A>(), phase,
                           [f = std::move(f)](const Action& action, Window& w, App& a) { f(*action.as<A>(), w, a); }});
        return std::move(*this);
    }
    std::optional<Bounds> clip_for(const Bounds& bounds) const;
    bool scrolls() const;
    Point<float> update_scroll(const Bounds& bounds, Window& window);
    void register_scroll_listener(Window& window);

    std::optional<ElementId> id_;
    StyleRefinement style_;
    std::vector<StyleFunction> style_functions_;
    std::vector<AnyElement> children_;
    std::optional<ScrollHandle> scroll_;
    Interactivity interactivity_;
    bool disabled_ = false;
    Style computed_;
};

inline Div div() { return Div(); }

// Paints a box's shadows, background and border the way a div does.
void paint_box(const Bounds& bounds, const Style& style, Window& window);
// Paints the style's outline (the 2 px focus ring outside the border).
void paint_outline(const Bounds& bounds, const Style& style, Window& window);

}  // namespace ui
