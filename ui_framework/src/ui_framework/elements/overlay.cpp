/*
 * Draws content outside the normal flow, either later than its surroundings or at a chosen point
 * in the window. `Deferred` lays its child out in place, hands it to the window in prepaint, and
 * in paint only marks where the deferred draw belongs. `Anchored` lays its children out first,
 * then in prepaint measures their common box and shifts it to the wanted origin. The anchor
 * helpers are plain geometry on rectangles and fractions.
 */
#include "ui_framework/elements/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "ui_framework/window/window.hpp"

namespace ui {

LayoutId Deferred::request_layout(Window& window, App& app) { return child_.request_layout(window, app); }

// The child is moved into the window here, so afterwards only the `deferred_` handle may be used,
// and `request_layout` must have run before.
void Deferred::prepaint(Bounds, Window& window, App&) { deferred_ = window.defer_draw(std::move(child_), priority_); }

void Deferred::paint(Bounds, Window& window, App&) { window.place_deferred_draw(deferred_); }

LayoutId Anchored::request_layout(Window& window, App& app) {
    std::vector<LayoutId> ids;
    for (AnyElement& c : children_) {
        ids.push_back(c.request_layout(window, app));
    }
    Style style;
    // Absolute position keeps the children from taking space among the parent's other content.
    style.layout.position = Position::absolute;
    return window.request_layout(style, ids);
}

// Fractions of width and height from the top-left corner: 0 is left or top, 1 is right or bottom.
Point<float> anchor_fractions(Anchor anchor) {
    switch (anchor) {
        case Anchor::top_left:
            return {0, 0};
        case Anchor::top_right:
            return {1, 0};
        case Anchor::bottom_left:
            return {0, 1};
        case Anchor::bottom_right:
            return {1, 1};
        case Anchor::top_center:
            return {0.5f, 0};
        case Anchor::bottom_center:
            return {0.5f, 1};
        case Anchor::left_center:
            return {0, 0.5f};
        case Anchor::right_center:
            return {1, 0.5f};
    }
    return {0, 0};
}

// For a 200 by 50 rectangle at (10, 20), `bottom_center` gives (110, 70).
Point<float> anchor_point(const Bounds& rect, Anchor anchor) {
    Point<float> f = anchor_fractions(anchor);
    return {rect.origin.x + f.x * rect.size.width, rect.origin.y + f.y * rect.size.height};
}

// Corners and the top and bottom centers flip vertically and keep their side; only the left and
// right centers swap horizontally.
Anchor opposite(Anchor anchor) {
    switch (anchor) {
        case Anchor::top_left:
            return Anchor::bottom_left;
        case Anchor::top_right:
            return Anchor::bottom_right;
        case Anchor::bottom_left:
            return Anchor::top_left;
        case Anchor::bottom_right:
            return Anchor::top_right;
        case Anchor::top_center:
            return Anchor::bottom_center;
        case Anchor::bottom_center:
            return Anchor::top_center;
        case Anchor::left_center:
            return Anchor::right_center;
        case Anchor::right_center:
            return Anchor::left_center;
    }
    return anchor;
}

// Puts the content's own anchor at position plus offset: a 50 by 20 box anchored `bottom_right` at
// (100, 100) starts at (50, 80). Without a margin the result may lie outside the viewport.
Point<float> anchored_origin(Point<float> position, Point<float> offset, Anchor anchor, Size<float> size,
                             Size<float> viewport, std::optional<float> margin) {
    Point<float> f = anchor_fractions(anchor);
    float x = position.x + offset.x - f.x * size.width;
    float y = position.y + offset.y - f.y * size.height;
    if (margin) {
        const float m = *margin;
        // Only content crossing an edge moves; the near edges come last, so content larger than the window keeps
        // its top-left corner at the margin.
        if (x + size.width > viewport.width) {
            // With a viewport 800 wide, margin 8, x = 700 and width 200, the overflow is 100, so x
            // becomes 592 and the right edge 792.
            x -= (x + size.width - viewport.width) + m;
        }
        if (y + size.height > viewport.height) {
            y -= (y + size.height - viewport.height) + m;
        }
        if (x < 0) {
            x = m;
        }
        if (y < 0) {
            y = m;
        }
    }
    return {x, y};
}

void Anchored::prepaint(Bounds bounds, Window& window, App& app) {
    // The box below starts from the first child, so there must be one.
    if (children_.empty()) {
        return;
    }
    // The children's box as laid out.
    Bounds box = window.layout_bounds(children_.front().layout_id());
    float left = box.left(), top = box.top(), right = box.right(), bottom = box.bottom();
    for (AnyElement& c : children_) {
        Bounds b = window.layout_bounds(c.layout_id());
        left = std::min(left, b.left());
        top = std::min(top, b.top());
        right = std::max(right, b.right());
        bottom = std::max(bottom, b.bottom());
    }
    std::optional<float> margin;
    // The top inset is added to the one margin used for all four edges; with no margin set, no
    // fitting takes place.
    if (margin_) {
        margin = *margin_ + window.client_inset().top;
    }
    Point<float> origin = anchored_origin(position_.value_or(bounds.origin), offset_, anchor_,
                                          {right - left, bottom - top}, window.viewport_size(), margin);
    // Whole pixels, halves away from zero.
    Point<float> shift = {std::round(origin.x - left), std::round(origin.y - top)};
    // The shift is a distance from the laid-out place, not a position: a box at x = 30 wanted at
    // 592.5 moves by 562.5, rounded to 563. It is in force only during the children's prepaint;
    // `paint` applies none.
    window.with_element_offset(shift, [&] {
        for (AnyElement& c : children_) {
            c.prepaint(window, app);
        }
    });
}

void Anchored::paint(Bounds, Window& window, App& app) {
    for (AnyElement& c : children_) {
        c.paint(window, app);
    }
}

}  // namespace ui
