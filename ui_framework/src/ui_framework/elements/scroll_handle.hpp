#pragma once
// ScrollHandle: the shared scroll state of a scrolling div (overflow scroll). The offset is negative when the
// content is scrolled down or right, between -max_offset and 0. A handle is a cheap shared reference: the view
// keeps one and hands it to the div it renders every frame with `track_scroll`.

#include <memory>
#include <optional>
#include <vector>

#include "ui_framework/layout/geometry.hpp"

namespace ui {

class ScrollHandle {
public:
    ScrollHandle() : state_(std::make_shared<State>()) {}

    Point<float> offset() const { return state_->offset; }
    // Sets the offset, clamped to what the last layout allows.
    void set_offset(Point<float> offset) const;
    // How far the content can scroll on each axis (0 when it fits).
    Size<float> max_offset() const { return state_->max_offset; }
    // The scrolling element's bounds and its children's, as of the last frame (window coordinates, unscrolled
    // children at their scrolled place).
    Bounds bounds() const { return state_->bounds; }
    std::optional<Bounds> bounds_for_item(std::size_t index) const;
    std::size_t item_count() const {
        return state_->uniform_item_height ? state_->uniform_item_count : state_->child_bounds.size();
    }
    // Scrolls child `index` into view at the next layout (as little as needed).
    void scroll_to_item(std::size_t index) const { state_->pending_item = index; }

    // Called by the scrolling element while it lays out and handles wheel events.
    struct State {
        Point<float> offset;
        Size<float> max_offset;
        Bounds bounds;
        std::vector<Bounds> child_bounds;
        std::optional<std::size_t> pending_item;
        // A uniform list's items, all one height, stacked from the top of `bounds` (not kept one by one).
        std::optional<float> uniform_item_height;
        std::size_t uniform_item_count = 0;
    };
    State& state() const { return *state_; }
    friend bool operator==(const ScrollHandle& a, const ScrollHandle& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<State> state_;
};

struct ScrollWheelEvent;
class Window;

// The pixels a wheel event scrolls a container by: lines count one line height of the window's text style; shift
// turns a vertical wheel sideways, and so does a container that only scrolls sideways (tab strips). Zero on an
// axis that does not scroll.
Point<float> wheel_scroll_delta(const ScrollWheelEvent& event, const Window& window, bool scroll_x, bool scroll_y);

struct HitboxId;
// Paint: wheel events over `hitbox` scroll `handle` on the given axes for this frame. An event that moves nothing
// (the content is at its end) goes on to the elements beneath; one that scrolls stops there and redraws.
void scroll_on_wheel(Window& window, HitboxId hitbox, ScrollHandle handle, bool scroll_x, bool scroll_y);

}  // namespace ui
