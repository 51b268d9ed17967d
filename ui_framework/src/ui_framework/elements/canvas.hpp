/*
 * Adapts two functions into an element: the first computes a State from the final bounds during
 * prepaint, and the second draws from that State during paint, so prepaint must come first.
 */
#pragma once
// `canvas(prepaint, paint)`: an element whose drawing is given as two functions, sized by its style.

#include <functional>
#include <memory>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

template <typename State>
class Canvas : public Element, public Styled<Canvas<State>> {
public:
    using PrepaintFunction = std::function<State(Bounds, Window&, App&)>;
    using PaintFunction = std::function<void(Bounds, State&, Window&, App&)>;

    Canvas(PrepaintFunction prepaint, PaintFunction paint) : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}

    StyleRefinement& style() { return style_; }

    LayoutId request_layout(Window& window, App&) override {
        Style style;
        style.refine(style_);
        return window.request_layout(style);
    }
    void prepaint(Bounds bounds, Window& window, App& app) override {
        // Each prepaint replaces the State, so paint works from the current bounds.
        state_ = std::make_unique<State>(prepaint_(bounds, window, app));
    }
    void paint(Bounds bounds, Window& window, App& app) override { paint_(bounds, *state_, window, app); }

private:
    PrepaintFunction prepaint_;
    PaintFunction paint_;
    StyleRefinement style_;
    // Empty until prepaint, so State needs no default constructor.
    std::unique_ptr<State> state_;
};

// State is deduced from calling prepaint as an lvalue, which is how the stored function calls it;
// it must return a value, not void.
template <typename P, typename F>
auto canvas(P&& prepaint, F&& paint) {
    using State = std::invoke_result_t<P&, Bounds, Window&, App&>;
    return Canvas<State>(std::forward<P>(prepaint), std::forward<F>(paint));
}

}  // namespace ui
