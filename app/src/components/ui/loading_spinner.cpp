/*
 * Builds an icon that turns without end; the overload taking the app only picks the colour and
 * calls the other.
 */
#include "quorvane/components/ui/loading_spinner.hpp"

#include <chrono>

#include "quorvane/theme/theme.hpp"
#include "ui_primitives/animation/rotate_animation.hpp"

namespace quorvane::components::ui {

::ui::AnimationElement loading_spinner(::ui::Length size, ::ui::App& app) {
    // The colour is read now and stored in the icon, so a theme switch shows once the spinner is
    // built again.
    return loading_spinner(size, theme::app_theme(app).text_muted.to_hsla());
}

::ui::AnimationElement loading_spinner(::ui::Length size, ::ui::Hsla colour) {
    ui_primitives::icon::Icon icon = ui_primitives::icon::Icon::named("loading-spinner");
    icon.size(size).text_color(colour);
    return ui_primitives::animation::CommonAnimationExt::with_keyed_rotate_animation(
        std::move(icon), ::ui::ElementId("loading-spinner"),
        ::ui::Animation{std::chrono::seconds(1)}.repeat().with_easing(::ui::ease_in_out));
}

}  // namespace quorvane::components::ui
