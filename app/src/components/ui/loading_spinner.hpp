#pragma once
// The rotating progress icon: one eased turn per second, in the muted text colour. The animation is keyed by one
// fixed name that the element tree scopes, so spinners in different places keep their own start times.

#include "ui_framework/elements/animation.hpp"
#include "ui_framework/layout/length.hpp"
#include "ui_framework/scene/color.hpp"

namespace ui {
class App;
}

namespace quorvane::components::ui {

// `size` is the icon's width and height (the rotation needs the icon itself sized, not a box around it).
::ui::AnimationElement loading_spinner(::ui::Length size, ::ui::App& app);
// The same spinner in `colour` (the title bar's progress marks are yellow).
::ui::AnimationElement loading_spinner(::ui::Length size, ::ui::Hsla colour);

}  // namespace quorvane::components::ui
