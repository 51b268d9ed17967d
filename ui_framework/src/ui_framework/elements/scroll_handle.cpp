/*
 * Keeps a scroll offset within the range found in the shared State, answers where an item sits,
 * and turns wheel events into offset changes. The wheel listener adds the pixels from
 * wheel_scroll_delta to the current offset and lets set_offset clamp the sum. Comparing the offset
 * before and after then decides whether the event is consumed.
 */
#include "ui_framework/elements/scroll_handle.hpp"

#include <algorithm>

#include "ui_framework/window/window.hpp"

namespace ui {

// max_offset must not be negative, or std::clamp gets its limits in the wrong order. With
// max_offset.height 300, a y of -450 is stored as -300 and 20 as 0.
void ScrollHandle::set_offset(Point<float> offset) const {
    state_->offset = {std::clamp(offset.x, -state_->max_offset.width, 0.0f),
                      std::clamp(offset.y, -state_->max_offset.height, 0.0f)};
}

std::optional<Bounds> ScrollHandle::bounds_for_item(std::size_t index) const {
    if (state_->uniform_item_height) {
        if (index >= state_->uniform_item_count) {
            return std::nullopt;
        }
        const float h = *state_->uniform_item_height;
        // With bounds.top() 100, offset.y -50 and h 20, item 3 starts at 100 - 50 + 60 = 110.
        return Bounds{{state_->bounds.left(), state_->bounds.top() + state_->offset.y + h * static_cast<float>(index)},
                      {state_->bounds.size.width, h}};
    }
    if (index >= state_->child_bounds.size()) {
        return std::nullopt;
    }
    return state_->child_bounds[index];
}

Point<float> wheel_scroll_delta(const ScrollWheelEvent& wheel, const Window& window, bool scroll_x, bool scroll_y) {
    const float unit = wheel.in_lines ? window.text_style().line_height_pixels(window.rem_size()) : 1.0f;
    // A wheel that reports its own x movement is not turned; a turned one leaves y at 0 even where
    // both axes scroll.
    if (scroll_x && wheel.delta.x == 0 && (wheel.modifiers.shift || !scroll_y)) {
        return {wheel.delta.y * unit, 0};
    }
    return {scroll_x ? wheel.delta.x * unit : 0, scroll_y ? wheel.delta.y * unit : 0};
}

void scroll_on_wheel(Window& window, HitboxId hitbox, ScrollHandle handle, bool scroll_x, bool scroll_y) {
    window.on_mouse_event<ScrollWheelEvent>([handle = std::move(handle), hitbox, scroll_x, scroll_y](
                                                const ScrollWheelEvent& wheel, DispatchPhase phase, Window& w, App&) {
        if (phase != DispatchPhase::bubble || !w.is_hovered(hitbox)) {
            return;
        }
        Point<float> before = handle.offset();
        handle.set_offset(before + wheel_scroll_delta(wheel, w, scroll_x, scroll_y));
        if (handle.offset() != before) {
            w.refresh();
            w.stop_propagation();
        }
    });
}

}  // namespace ui
