#pragma once
// Edge fades: a gradient over the first and last 24 px of a scrolled area while there is content beyond that
// edge, in the colour of the area's background, so rows seem to slide under the edge. As canvas children of the
// scrolled area's wrapper, or painted directly by a widget that draws itself.

#include "ui_framework/elements/canvas.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/vertical_scrollbar/geometry.hpp"

namespace ui_primitives::vertical_scrollbar {

inline constexpr float kEdgeFadeHeight = 24;

// Whether the top (bottom) edge has content beyond it: scrolled more than half a pixel from that end.
bool edge_fade_visible(bool top, const VerticalScrollbarMetrics& metrics);

// One fade: an absolutely positioned canvas across the top (or bottom) 24 px of its parent, drawn while there is
// content beyond that edge: `color` at the edge, transparent at 65 % of the way in.
ui::AnyElement vertical_scroll_edge_fade(bool top, ui::Hsla color, VerticalScrollbarMetricsCell metrics);

// `element` with both fades as its last children when the style has an edge-fade colour, else unchanged.
ui::Div attach_edge_fades(ui::Div element, const VerticalScrollbarStyle& style, VerticalScrollbarMetricsCell metrics);

// Paints both fades inside `bounds` (during paint), each min(bounds height, 24) px high.
void paint_vertical_scroll_edge_fades(ui::Bounds bounds, const VerticalScrollbarMetrics& metrics, ui::Hsla color,
                                      ui::Window& window);

}  // namespace ui_primitives::vertical_scrollbar
