/*
 * Maps a scroll position to a thumb rectangle and a pointer position back to a scroll position.
 * Both directions use one proportion: scroll position over its maximum equals thumb offset over
 * travel. The reverse therefore holds when position_for_pointer gets the content and viewport
 * heights that from_bounds was given.
 */
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

#include <algorithm>

namespace ui_primitives::vertical_scrollbar {

std::optional<VerticalScrollbarGeometry> VerticalScrollbarGeometry::from_bounds(ui::Bounds bounds,
                                                                                const VerticalScrollbarMetrics& m,
                                                                                const VerticalScrollbarStyle& style) {
    if (m.viewport_height <= 0) {
        return std::nullopt;
    }
    const float max = std::max(m.content_height - m.viewport_height, 0.0f);
    if (max <= 0) {
        return std::nullopt;
    }
    const float track_top = bounds.origin.y + style.inset;
    const float track_height = std::max(bounds.size.height - 2 * style.inset, 0.0f);
    if (track_height <= 0) {
        return std::nullopt;
    }
    const float thumb_width = std::min(style.width, std::max(bounds.size.width - 2 * style.inset, 0.0f));
    if (thumb_width <= 0) {
        return std::nullopt;
    }
    const float ratio = std::clamp(m.viewport_height / m.content_height, 0.0f, 1.0f);
    // For a 12 x 200 strip with the default style, 200 px visible of 800 gives a track of 196 and
    // a thumb of 49. Travel is then 147, and a scroll of 300 out of 600 puts the thumb 73.5 px
    // down the track.
    const float thumb_height = std::min(std::max(ratio * track_height, style.min_thumb_height), track_height);
    const float travel = std::max(track_height - thumb_height, 0.0f);
    const float fraction = std::min(std::max(m.scroll_position, 0.0f), max) / max;
    const float thumb_x = bounds.origin.x + (bounds.size.width - thumb_width) * 0.5f;
    return VerticalScrollbarGeometry{{{thumb_x, track_top}, {thumb_width, track_height}},
                                     {{thumb_x, track_top + travel * fraction}, {thumb_width, thumb_height}}};
}

float VerticalScrollbarGeometry::position_for_pointer(float y, float grab, float content_height,
                                                      float viewport_height) const {
    const float travel = std::max(track.size.height - thumb.size.height, 0.0f);
    // A thumb that fills the track has no travel, which would make the division below divide by
    // zero.
    if (travel <= 0) {
        return 0;
    }
    const float max = std::max(content_height - viewport_height, 0.0f);
    return max * std::clamp(y - track.origin.y - grab, 0.0f, travel) / travel;
}

}  // namespace ui_primitives::vertical_scrollbar
