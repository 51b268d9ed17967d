#include "ui_framework/elements/scroll_handle.hpp"

#include <algorithm>

namespace ui {

void ScrollHandle::set_offset(Point<float> offset) const {
    state_->offset = {std::clamp(offset.x, -state_->max_offset.width, 0.0f),
                      std::clamp(offset.y, -state_->max_offset.height, 0.0f)};
}

std::optional<Bounds> ScrollHandle::bounds_for_item(std::size_t index) const {
    if (index >= state_->child_bounds.size()) {
        return std::nullopt;
    }
    return state_->child_bounds[index];
}

}  // namespace ui
