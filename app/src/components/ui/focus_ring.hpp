#pragma once
// The look every focusable control of the kit takes while it holds the focus: its border turns the theme's accent
// and a 2 px ring of the accent at alpha 0.2 shows outside it. Only colours change, so focusing never moves the
// layout.

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/style.hpp"

namespace quorvane::components::ui {

// The focus look over `theme`, to be read when the control is drawn.
::ui::StyleRefinement focus_ring(const theme::Theme& theme);

}  // namespace quorvane::components::ui
