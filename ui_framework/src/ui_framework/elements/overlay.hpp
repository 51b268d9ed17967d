#pragma once
// Overlays: `deferred(element).priority(n)` draws an element after the main tree (popovers and menus at 1,
// tooltips and toasts at 2, exit copies of toasts at 3), outside the clips of its ancestors; `anchored()` attaches
// one of eight points of its children's box to a position and pushes the box back inside the window (never
// flipping it to the other side).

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

// A point of a rectangle: (x + fx * w, y + fy * h) with the fractions the names say.
enum class Anchor : unsigned char {
    top_left = 0,
    top_right = 1,
    bottom_left = 2,
    bottom_right = 3,
    top_center = 4,
    bottom_center = 5,
    left_center = 6,
    right_center = 7,
};

// (fx, fy) of an anchor point.
Point<float> anchor_fractions(Anchor anchor);
// The point `anchor` names on `rect`.
Point<float> anchor_point(const Bounds& rect, Anchor anchor);
// The opposite point: top and bottom swap for the corners and the top/bottom centres, left and right for the
// side centres. Content attached by `anchor` to the opposite point of a rectangle sits beside it.
Anchor opposite(Anchor anchor);

class Anchored : public Element {
public:
    // Which point of the children's box is attached to the anchor position.
    Anchored&& anchor(Anchor point) {
        anchor_ = point;
        return std::move(*this);
    }
    // The anchor position in window coordinates (default: where the layout put this element).
    Anchored&& position(Point<float> p) {
        position_ = p;
        return std::move(*this);
    }
    Anchored&& offset(Point<float> o) {
        offset_ = o;
        return std::move(*this);
    }
    // Pushes the children back inside the window, `margin` (plus the window's client inset) from the edges; only
    // what crosses an edge moves, and the content never flips to the other side of its anchor.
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
    Anchor anchor_ = Anchor::top_left;
    std::optional<Point<float>> position_;
    Point<float> offset_;
    std::optional<float> margin_;
    std::vector<AnyElement> children_;
};

// Where content of `size` attached by `anchor` at `position + offset` ends up (its origin) in a window of
// `viewport`, pushed back inside with `margin` when given (see snap_to_window_with_margin).
Point<float> anchored_origin(Point<float> position, Point<float> offset, Anchor anchor, Size<float> size,
                             Size<float> viewport, std::optional<float> margin);

inline Anchored anchored() { return Anchored(); }

}  // namespace ui
