#pragma once
// The frame the application draws around its content when the desktop asks it to decorate its own window (client
// side decorations, as on most Wayland desktops): a rounded border with a shadow margin on the sides that are free,
// and resize zones along the edges, with the resize cursor shown where a press would start a resize.

#include <optional>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/platform/platform.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace quorvane::screens::app {

inline constexpr float kDecorationInset = 10;  // the shadow margin around an untiled window
inline constexpr float kFrameCornerRadius = 10;
inline constexpr float kResizeCorner = 15;  // the corner squares, and how far in the resize zones reach
inline constexpr float kResizeEdgeBand = 10;

// The edge or corner a press at `p` (window pixels) would resize from, or none inside the frame. Tiled sides offer
// no zone: the top corners follow the top side, the bottom corners the bottom side.
std::optional<ui::ResizeEdge> resize_edge(ui::Point<float> p, ui::Size<float> window_size, ui::Edges<bool> tiled);

// `content` inside the frame; with system decorations only the plain full-size wrapper (client inset 0). The shadow
// margin (client inset 10) is drawn only where a compositor blends it; a maximised window is tiled on every side.
ui::AnyElement client_side_window_frame(ui::AnyElement content, ui::Window& window, ui::App& app);

}  // namespace quorvane::screens::app
