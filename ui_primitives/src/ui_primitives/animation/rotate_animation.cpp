/*
 * Builds an animation element that redraws one captured icon at an angle proportional to the
 * current progress.
 */
#include "ui_primitives/animation/rotate_animation.hpp"

namespace ui_primitives::animation {

ui::AnimationElement CommonAnimationExt::with_keyed_rotate_animation(icon::Icon icon, ui::ElementId key,
                                                                     ui::Animation animation) {
    return ui::with_animation(std::move(key), std::move(animation), [icon = std::move(icon)](float progress) {
        icon::Icon turned = icon;
        // Starts from the icon's own transform so that its other fields survive; progress 0.25
        // then gives 90 degrees.
        ui::SvgTransform transform = turned.current_transformation().value_or(ui::SvgTransform{});
        transform.rotate_degrees = progress * 360.0f;  // progress x 2π radians
        return ui::AnyElement(std::move(turned).transformation(transform));
    });
}

}  // namespace ui_primitives::animation
