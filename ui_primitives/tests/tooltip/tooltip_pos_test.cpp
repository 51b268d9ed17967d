// The tooltip's place beside its control: above with an 8 px gap, below when there is no room above, the roomier
// side when neither fits, centred and kept 4 px inside the window.

#include "ui_primitives/tooltip/tooltip_pos.hpp"

#include <gtest/gtest.h>

namespace ui_primitives::tooltip {
namespace {

TEST(TooltipPosTest, PlacesTheTooltipBesideItsAnchor) {
    constexpr auto above = ui::Anchor::bottom_center;
    constexpr auto below = ui::Anchor::top_center;
    struct Case {
        const char* name;
        ui::Bounds anchor;
        ui::Size<float> tooltip;
        ui::Size<float> viewport;
        ui::Point<float> origin;
        ui::Anchor side;
    };
    const Case cases[] = {
        {"room above", {{200, 300}, {40, 20}}, {100, 24}, {800, 600}, {170, 268}, above},
        {"no room above", {{200, 10}, {40, 20}}, {100, 24}, {800, 600}, {170, 38}, below},
        {"pushed from the left edge", {{10, 300}, {20, 20}}, {100, 24}, {800, 600}, {4, 268}, above},
        {"pushed from the right edge", {{780, 300}, {20, 20}}, {100, 24}, {800, 600}, {696, 268}, above},
        {"top at 12 fits a flat tooltip above", {{200, 12}, {40, 20}}, {0, 0}, {800, 600}, {220, 4}, above},
        {"top at 11.9 does not", {{200, 11.9f}, {40, 20}}, {0, 0}, {800, 600}, {220, 39.9f}, below},
        // Neither side fits: 36 px of room on each side, a tie, goes below and is pushed up from the bottom.
        {"tie goes below", {{100, 40}, {40, 20}}, {60, 50}, {800, 100}, {90, 46}, below},
        {"more room above", {{100, 50}, {40, 20}}, {60, 50}, {800, 100}, {90, 4}, above},
        {"wider than the window starts at 4", {{200, 300}, {40, 20}}, {900, 24}, {800, 600}, {4, 268}, above},
        {"taller than the window starts at 4", {{200, 300}, {40, 20}}, {100, 700}, {800, 600}, {170, 4}, above},
        // In a 6 x 6 viewport both limits are 4: 0.5 px of room below against -0.5 px above.
        {"tiny viewport", {{0, 3.5f}, {0, 0}}, {0, 0}, {6, 6}, {4, 4}, below},
    };
    for (const Case& c : cases) {
        TooltipPlacement got =
            tooltip_pos(c.anchor, c.tooltip.width, c.tooltip.height, c.viewport.width, c.viewport.height);
        EXPECT_FLOAT_EQ(got.bounds.origin.x, c.origin.x) << c.name;
        EXPECT_FLOAT_EQ(got.bounds.origin.y, c.origin.y) << c.name;
        EXPECT_EQ(got.bounds.size, c.tooltip) << c.name;
        EXPECT_EQ(got.side, c.side) << c.name;
    }
}

}  // namespace
}  // namespace ui_primitives::tooltip
