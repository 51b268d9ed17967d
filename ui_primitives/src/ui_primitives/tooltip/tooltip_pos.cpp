#include "ui_primitives/tooltip/tooltip_pos.hpp"

namespace ui_primitives::tooltip {

namespace {
constexpr float kEdge = 4;  // distance kept from the window's edges
constexpr float kGap = 8;   // space between the anchor and the tooltip
}  // namespace

TooltipPlacement tooltip_pos(ui::Bounds anchor, float width, float height, float viewport_width,
                             float viewport_height) {
    const float max_y = viewport_height - kEdge > kEdge ? viewport_height - kEdge : kEdge;
    const float max_x = viewport_width - kEdge > kEdge ? viewport_width - kEdge : kEdge;
    const float y_above = anchor.origin.y - height - kGap;
    const float y_below = anchor.origin.y + anchor.size.height + kGap;

    TooltipPlacement placement;
    float y = 0;
    if (y_above >= kEdge) {
        placement.side = ui::Anchor::bottom_center;
        y = y_above;
    } else if (y_below + height <= max_y) {
        placement.side = ui::Anchor::top_center;
        y = y_below;
    } else {
        // Neither side fits: the roomier one, below on a tie.
        const float room_above = anchor.origin.y - kEdge;
        const float room_below = max_y - (anchor.origin.y + anchor.size.height);
        if (room_above > room_below) {
            placement.side = ui::Anchor::bottom_center;
            y = y_above;
        } else {
            placement.side = ui::Anchor::top_center;
            y = y_below;
        }
    }
    float x = anchor.origin.x + anchor.size.width * 0.5f - width * 0.5f;
    if (x + width > max_x) {
        x -= (x + width) - max_x;
    }
    if (y + height > max_y) {
        y = (max_y - (y + height)) + y;
    }
    // The left and top edges last, so that they win for a tooltip larger than the window.
    if (x < kEdge) {
        x = kEdge;
    }
    if (y < kEdge) {
        y = kEdge;
    }
    placement.bounds = ui::Bounds{{x, y}, {width, height}};
    return placement;
}

}  // namespace ui_primitives::tooltip
