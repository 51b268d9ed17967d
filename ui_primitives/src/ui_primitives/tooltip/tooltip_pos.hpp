#pragma once
// Where a tooltip stands beside its control: 8 px above it, or below it when there is no room above, centred on the
// control and kept 4 px inside the window (the near edges win when the tooltip is larger than the window).

#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui_primitives::tooltip {

struct TooltipPlacement {
    ui::Bounds bounds;
    // The point of the tooltip that faces its anchor: `bottom_center` when it stands above the anchor,
    // `top_center` when it hangs below it.
    ui::Anchor side = ui::Anchor::bottom_center;
};

// Places a tooltip of `width` x `height` against `anchor` in a viewport of `viewport_width` x `viewport_height`.
TooltipPlacement tooltip_pos(ui::Bounds anchor, float width, float height, float viewport_width, float viewport_height);

}  // namespace ui_primitives::tooltip
