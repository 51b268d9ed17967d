#pragma once
// The application's tooltip bubble: the page colours inverted (text in the page colour on the text colour), small
// centred text, at most 14 rem wide so a long hint wraps.

#include <string>

#include "ui_primitives/tooltip/tooltip.hpp"

namespace quorvane::components::ui {

ui_primitives::tooltip::Tooltip app_tooltip(std::string text, ::ui::App& app);

}  // namespace quorvane::components::ui
