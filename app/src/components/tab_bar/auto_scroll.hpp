#pragma once
// Scrolling the strip's row while a tab is dragged near one of its edges. Each pointer move scrolls once, by a step
// that grows with the square of the depth into a 48 px zone at either edge: 1.5 px at the zone's inner border, 8 px
// at the row's edge and beyond it. Nothing scrolls while the pointer rests (there is no timer). Only the pointer's
// horizontal position counts, so a pointer above or below the strip still scrolls it.

#include <optional>

namespace quorvane::components::tab_bar {

inline constexpr float kAutoScrollZoneWidth = 48.0f;

// The row's visible area as last laid out, and its scroll state. `offset` is 0 at the start of the row and
// negative towards its end, never below -max_offset.
struct ScrollRowMetrics {
    float left = 0;
    float width = 0;
    float max_offset = 0;  // content width minus visible width; 0 or less when the tabs fit
    float offset = 0;
};

// The offset after one pointer move at `x`, or nothing when it stays (tabs that fit, the pointer in the middle, the
// row already at that end). When the row is narrower than two zones they overlap and the left one wins.
std::optional<float> drag_auto_scroll_offset(const ScrollRowMetrics& row, float x);

}  // namespace quorvane::components::tab_bar
