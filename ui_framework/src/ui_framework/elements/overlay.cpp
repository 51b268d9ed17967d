#include "ui_framework/elements/overlay.hpp"

#include <algorithm>

#include "ui_framework/window/window.hpp"

namespace ui {

LayoutId Deferred::request_layout(Window& window, App& app) { return child_.request_layout(window, app); }

void Deferred::prepaint(Bounds, Window& window, App&) { deferred_ = window.defer_draw(std::move(child_), priority_); }

void Deferred::paint(Bounds, Window& window, App&) { window.place_deferred_draw(deferred_); }

LayoutId Anchored::request_layout(Window& window, App& app) {
    std::vector<LayoutId> ids;
    for (AnyElement& c : children_) {
        ids.push_back(c.request_layout(window, app));
    }
    Style style;
    style.layout.position = Position::absolute;
    return window.request_layout(style, ids);
}

void Anchored::prepaint(Bounds bounds, Window& window, App& app) {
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
    const float width = right - left;
    const float height = bottom - top;
    Point<float> anchor = position_.value_or(bounds.origin);
    Point<float> origin = anchor + offset_;
    if (corner_ == Corner::top_right || corner_ == Corner::bottom_right) {
        origin.x -= width;
    }
    if (corner_ == Corner::bottom_left || corner_ == Corner::bottom_right) {
        origin.y -= height;
    }
    // Push inside the window: first off the far edges, then off the near ones (so an overlay larger than the
    // window keeps its top-left corner visible).
    Size<float> viewport = window.viewport_size();
    origin.x = std::min(origin.x, viewport.width - margin_ - width);
    origin.y = std::min(origin.y, viewport.height - margin_ - height);
    origin.x = std::max(origin.x, margin_);
    origin.y = std::max(origin.y, margin_);
    shift_ = {origin.x - left, origin.y - top};
    window.with_element_offset(shift_, [&] {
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
