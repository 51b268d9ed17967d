#pragma once
// The overlay scrollbar's look, the three numbers it reads, and where its thumb goes. Pure values.

#include <limits>
#include <memory>
#include <optional>

#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/scene/color.hpp"

namespace ui_primitives::vertical_scrollbar {

// The look. The strip the scrollbar takes is `width` + 2 x `inset` wide (12 px by default): also the gutter width.
struct VerticalScrollbarStyle {
    std::optional<ui::Hsla> edge_fade_color;  // none: no edge fades
    float width = 8;
    float inset = 2;
    float min_thumb_height = 24;
    ui::Hsla thumb_color{0, 0, 1, 46.0f / 255.0f};
    ui::Hsla thumb_hover_color{0, 0, 1, 77.0f / 255.0f};
    ui::Hsla thumb_active_color{0, 0, 1, 0.4f};
    float max_thumb_radius = std::numeric_limits<float>::max();  // no cap: a pill

    float strip_width() const { return width + 2 * inset; }
};

// Content height, viewport height and the distance scrolled from the top, in px. One writer fills it during each
// frame's prepaint (a metrics writer or the scrolled widget itself); the scrollbar and the edge fades read it.
struct VerticalScrollbarMetrics {
    float content_height = 0;
    float viewport_height = 0;
    float scroll_position = 0;
    friend bool operator==(const VerticalScrollbarMetrics&, const VerticalScrollbarMetrics&) = default;
};

// The shared cell of the metrics (single-threaded).
using VerticalScrollbarMetricsCell = std::shared_ptr<VerticalScrollbarMetrics>;
inline VerticalScrollbarMetricsCell make_metrics_cell() { return std::make_shared<VerticalScrollbarMetrics>(); }

struct VerticalScrollbarGeometry {
    ui::Bounds track;
    ui::Bounds thumb;

    // Where the track and thumb lie in a strip of `bounds`; none when there is nothing to scroll, or the strip is
    // too narrow or too short for a thumb.
    static std::optional<VerticalScrollbarGeometry> from_bounds(ui::Bounds bounds,
                                                                const VerticalScrollbarMetrics& metrics,
                                                                const VerticalScrollbarStyle& style);

    // The scroll position that puts the thumb `grab` px above the pointer's `y` (clamped to the travel); 0 when
    // the thumb cannot move.
    float position_for_pointer(float y, float grab, float content_height, float viewport_height) const;
};

}  // namespace ui_primitives::vertical_scrollbar
