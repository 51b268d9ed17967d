/*
 * Decides whether scrolled content continues past the top or bottom edge and paints a gradient
 * there. Both routes share edge_fade_visible and paint_fade: the canvas children take the answer
 * in prepaint and carry it to paint, while paint_vertical_scroll_edge_fades tests and paints in
 * one go. The canvases hold the shared metrics cell, not a copy of its numbers, so each prepaint
 * sees the values as they stand then.
 */
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"

#include <algorithm>

namespace ui_primitives::vertical_scrollbar {

namespace {

constexpr float kVisibleBeyond = 0.5f;
constexpr float kTransparentAt = 0.65f;

void paint_fade(bool top, ui::Bounds bounds, ui::Hsla color, ui::Window& window) {
    ui::Quad quad;
    quad.bounds = bounds;
    // From the edge inwards: downwards (180°) at the top, upwards (0°) at the bottom.
    quad.background = ui::Background::linear_gradient(top ? 180.0f : 0.0f, ui::GradientStop{color, 0.0f},
                                                      ui::GradientStop{color.with_alpha(0), kTransparentAt});
    window.paint_quad(quad);
}

}  // namespace

bool edge_fade_visible(bool top, const VerticalScrollbarMetrics& m) {
    const float max = std::max(m.content_height - m.viewport_height, 0.0f);
    const float position = std::min(std::max(m.scroll_position, 0.0f), max);
    // Written as a negated test so that a NaN height also ends here with no fade.
    if (!(m.viewport_height > 0 && max > 0)) {
        return false;
    }
    // With 600 px to scroll, a position of 599.6 counts as the end: 600 > 600.1 fails and the
    // bottom fade stays off.
    return top ? position > kVisibleBeyond : max > position + kVisibleBeyond;
}

ui::AnyElement vertical_scroll_edge_fade(bool top, ui::Hsla color, VerticalScrollbarMetricsCell metrics) {
    auto fade = ui::canvas([top, metrics](ui::Bounds, ui::Window&,
                                          ui::App&) { return metrics && edge_fade_visible(top, *metrics); },
                           [top, color](ui::Bounds bounds, bool& visible, ui::Window& window, ui::App&) {
                               if (visible) {
                                   paint_fade(top, bounds, color, window);
                               }
                           })
                    .absolute()
                    .left(ui::px(0))
                    .right(ui::px(0))
                    .h(ui::px(kEdgeFadeHeight));
    if (top) {
        fade.top(ui::px(0));
    } else {
        fade.bottom(ui::px(0));
    }
    return fade;
}

ui::Div attach_edge_fades(ui::Div element, const VerticalScrollbarStyle& style, VerticalScrollbarMetricsCell metrics) {
    if (!style.edge_fade_color) {
        return element;
    }
    element.child(vertical_scroll_edge_fade(true, *style.edge_fade_color, metrics));
    element.child(vertical_scroll_edge_fade(false, *style.edge_fade_color, std::move(metrics)));
    return element;
}

void paint_vertical_scroll_edge_fades(ui::Bounds bounds, const VerticalScrollbarMetrics& metrics, ui::Hsla color,
                                      ui::Window& window) {
    // In an area 10 px high both fades are 10 px high and cover the same strip, instead of
    // reaching past its bounds.
    const float height = std::min(bounds.size.height, kEdgeFadeHeight);
    if (edge_fade_visible(true, metrics)) {
        paint_fade(true, {bounds.origin, {bounds.size.width, height}}, color, window);
    }
    if (edge_fade_visible(false, metrics)) {
        paint_fade(false,
                   {{bounds.origin.x, bounds.origin.y + bounds.size.height - height}, {bounds.size.width, height}},
                   color, window);
    }
}

}  // namespace ui_primitives::vertical_scrollbar
