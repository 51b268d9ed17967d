#pragma once
// Overlays: `deferred(element).priority(n)` draws an element after the main tree (popovers and menus at 1,
// tooltips and toasts at 2, exit copies of toasts at 3), outside the clips of its ancestors; `anchored()` places
// its children at an anchor point and pushes them back inside the window (never flipping them to the other side).

#include <optional>
#include <vector>

#include "ui_framework/elements/element.hpp"

namespace ui {

class Deferred : public Element {
public:
    explicit Deferred(AnyElement child) : child_(std::move(child)) {}
    Deferred&& priority(int p) {
        priority_ = p;
        return std::move(*this);
    }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds, Window& window, App&) override;

private:
    AnyElement child_;
    int priority_ = 0;
    std::size_t deferred_ = 0;
};

inline Deferred deferred(AnyElement child) { return Deferred(std::move(child)); }

enum class Corner : unsigned char { top_left, top_right, bottom_left, bottom_right };

class Anchored : public Element {
public:
    // Which corner of the children's box sits at the anchor point.
    Anchored&& anchor(Corner corner) {
        corner_ = corner;
        return std::move(*this);
    }
    // The anchor point in window coordinates (default: where the layout put this element).
    Anchored&& position(Point<float> p) {
        position_ = p;
        return std::move(*this);
    }
    Anchored&& offset(Point<float> o) {
        offset_ = o;
        return std::move(*this);
    }
    // Keep the children at least `margin` inside the window's edges.
    Anchored&& snap_to_window_with_margin(float margin) {
        margin_ = margin;
        return std::move(*this);
    }
    Anchored&& child(AnyElement element) {
        children_.push_back(std::move(element));
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

private:
    Corner corner_ = Corner::top_left;
    std::optional<Point<float>> position_;
    Point<float> offset_;
    float margin_ = 0;
    std::vector<AnyElement> children_;
    Point<float> shift_;
};

inline Anchored anchored() { return Anchored(); }

}  // namespace ui
