#pragma once
// `div()`: the general container. Styled with the flexbox subset, decorated (background, border, radii, shadows,
// outline, opacity), clipping when its overflow is hidden, and interactive: hover/active styles, mouse listeners
// and clicks (clicks need an id so the press survives a re-render between press and release).

#include <functional>
#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/elements/styled.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

class Div : public Element, public Styled<Div> {
public:
    using MouseDownHandler = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using MouseUpHandler = std::function<void(const MouseUpEvent&, Window&, App&)>;
    using MouseMoveHandler = std::function<void(const MouseMoveEvent&, Window&, App&)>;
    using ScrollHandler = std::function<void(const ScrollWheelEvent&, Window&, App&)>;
    using ClickHandler = std::function<void(const ClickEvent&, Window&, App&)>;
    using HoverHandler = std::function<void(bool, Window&, App&)>;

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
        hover_style_ = std::move(style);
        return std::move(*this);
    }
    Div&& active(StyleRefinement style) {
        active_style_ = std::move(style);
        return std::move(*this);
    }
    // Names this element as a hover group for its descendants.
    Div&& group(std::string name) {
        group_ = std::move(name);
        return std::move(*this);
    }
    // A style applied while the pointer is over the enclosing group `name`.
    Div&& group_hover(std::string name, StyleRefinement style) {
        group_hover_ = std::pair{std::move(name), std::move(style)};
        return std::move(*this);
    }
    // Style functions run at request_layout, in order, over the element's own refinement.
    Div&& style_function(StyleFunction f) {
        style_functions_.push_back(std::move(f));
        return std::move(*this);
    }
    // Blocks hover and mouse events for everything beneath (dialog panels, backdrops).
    Div&& occlude() {
        occlude_ = true;
        return std::move(*this);
    }
    // Shares the scroll state of this (overflow scroll) div with its owner. Without a handle a scrolling div with
    // an id keeps its offset in element state.
    Div&& track_scroll(ScrollHandle handle) {
        scroll_ = std::move(handle);
        return std::move(*this);
    }
    Div&& on_mouse_down(MouseButton button, MouseDownHandler f);
    Div&& on_any_mouse_down(MouseDownHandler f);
    Div&& on_mouse_up(MouseButton button, MouseUpHandler f);
    Div&& on_mouse_move(MouseMoveHandler f);
    Div&& on_scroll_wheel(ScrollHandler f);
    Div&& on_click(ClickHandler f);
    Div&& on_hover(HoverHandler f);

    StyleRefinement& style() { return style_; }

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    struct InteractiveState;
    bool needs_hitbox() const;
    std::optional<Bounds> clip_for(const Bounds& bounds) const;

    std::optional<ElementId> id_;
    StyleRefinement style_;
    std::vector<StyleFunction> style_functions_;
    std::optional<StyleRefinement> hover_style_;
    std::optional<StyleRefinement> active_style_;
    std::optional<std::string> group_;
    std::optional<std::pair<std::string, StyleRefinement>> group_hover_;
    std::optional<HitboxId> group_hitbox_;
    std::vector<AnyElement> children_;
    bool occlude_ = false;
    std::vector<std::pair<std::optional<MouseButton>, MouseDownHandler>> mouse_down_;
    std::vector<std::pair<MouseButton, MouseUpHandler>> mouse_up_;
    std::vector<MouseMoveHandler> mouse_move_;
    std::vector<ScrollHandler> scroll_handlers_;
    std::optional<ScrollHandle> scroll_;
    bool scrolls() const;
    Point<float> update_scroll(const Bounds& bounds, Window& window);
    void register_listeners(Window& window);
    std::vector<ClickHandler> click_;
    std::vector<HoverHandler> hover_handlers_;

    Style computed_;
    std::optional<HitboxId> hitbox_;
    std::shared_ptr<InteractiveState> state_;
};

inline Div div() { return Div(); }

// Paints a box's shadows, background, border and outline the way a div does.
void paint_box(const Bounds& bounds, const Style& style, Window& window);

}  // namespace ui
