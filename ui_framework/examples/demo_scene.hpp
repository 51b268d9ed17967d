#pragma once
// The demo window's content: a title bar with window buttons, a gradient header card, a grid of bordered cards
// with icons and truncated text, a list card and a toast laid over everything with absolute insets.

#include "demo_geometry.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/window/window.hpp"

namespace ui::demo {

AnyElement root(Window& window, App& app);

}  // namespace ui::demo
