/*
 * Turns the pointer's x into the row's next offset: the depth into an edge zone sets the step's
 * size, the side sets its sign, and a clamp keeps the result in range.
 */
#include "quorvane/components/tab_bar/auto_scroll.hpp"

#include <algorithm>

namespace quorvane::components::tab_bar {

namespace {

float step_for_depth(float depth) {
    const float t = std::clamp(depth / kAutoScrollZoneWidth, 0.0f, 1.0f);
    // Half-way into the zone, at depth 24, t is 0.5 and the step 6.5 * 0.25 + 1.5 = 3.125 px.
    return 6.5f * t * t + 1.5f;
}

}  // namespace

std::optional<float> drag_auto_scroll_offset(const ScrollRowMetrics& row, float x) {
    if (row.max_offset <= 0) return std::nullopt;
    const float left_zone_end = row.left + kAutoScrollZoneWidth;
    const float right_zone_start = row.left + row.width - kAutoScrollZoneWidth;
    float step;
    if (x <= left_zone_end) {
        step = step_for_depth(left_zone_end - x);
    } else if (x >= right_zone_start) {
        step = -step_for_depth(x - right_zone_start);
    } else {
        return std::nullopt;
    }
    const float next = std::clamp(row.offset + step, -row.max_offset, 0.0f);
    if (next == row.offset) return std::nullopt;
    return next;
}

}  // namespace quorvane::components::tab_bar
