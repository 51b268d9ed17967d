#pragma once
// Where a popover's content goes: which of the eight points of the content (ui::Anchor) is attached to which point
// of the anchor rectangle, with what offset, and how far from the window's edges it is pushed back when it would
// cross one. The content is never flipped to the other side of its anchor.

#include <optional>

#include "ui_framework/context.hpp"
#include "ui_framework/dismiss_event.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui_primitives::popover {

struct PopoverOptions {
    // Offset of the content from its anchor point; none: `default_offset`.
    std::optional<ui::Point<float>> offset;
    // Distance kept from every window edge when the content is pushed back inside.
    float window_margin = 8;
    // The point of the content that is attached.
    ui::Anchor placement = ui::Anchor::top_left;
    // The point of the anchor rectangle it is attached to; none: the point opposite `placement`.
    std::optional<ui::Anchor> anchor_point;
};

// The offset used when none is given: 0.3125 rem towards the side of the attached point (left for the points on
// the left edge, right for those on the right edge), nothing for the top and bottom centres, never vertical.
ui::Point<float> default_offset(ui::Anchor placement, float rem_size);

// The offset in force: the explicit one whole, else the default.
ui::Point<float> effective_offset(const PopoverOptions& options, float rem_size);

// The point of the anchor rectangle the content is attached to.
ui::Anchor attached_point(const PopoverOptions& options);

}  // namespace ui_primitives::popover
