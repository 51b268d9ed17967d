/*
 * Fills in the two optional fields of PopoverOptions from its placement, so a placement alone is
 * enough to attach a popover.
 */
#include "ui_primitives/popover/popover_options.hpp"

namespace ui_primitives::popover {

ui::Point<float> default_offset(ui::Anchor placement, float rem_size) {
    // With a rem of 16 the gap is 5: top_left yields {-5, 0}, top_right {5, 0}.
    const float gap = 0.3125f * rem_size;
    switch (placement) {
        case ui::Anchor::top_left:
        case ui::Anchor::bottom_left:
        case ui::Anchor::left_center:
            return {-gap, 0};
        case ui::Anchor::top_right:
        case ui::Anchor::bottom_right:
        case ui::Anchor::right_center:
            return {gap, 0};
        case ui::Anchor::top_center:
        case ui::Anchor::bottom_center:
            return {0, 0};
    }
    return {0, 0};
}

ui::Point<float> effective_offset(const PopoverOptions& options, float rem_size) {
    // An explicit {0, 0} counts as set, so it suppresses the default gap.
    return options.offset.value_or(default_offset(options.placement, rem_size));
}

ui::Anchor attached_point(const PopoverOptions& options) {
    return options.anchor_point.value_or(ui::opposite(options.placement));
}

}  // namespace ui_primitives::popover
