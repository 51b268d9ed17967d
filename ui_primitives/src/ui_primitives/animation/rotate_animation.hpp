#pragma once
// A spinning icon: the icon turned by the animation's progress times a full turn on every frame, under a key that
// the element tree scopes (spinners in different places keep their own start times).
//
//     CommonAnimationExt::with_keyed_rotate_animation(Icon::named("loader"), "spin",
//         ui::Animation{std::chrono::seconds(1)}.repeat().with_easing(ui::ease_in_out));

#include "ui_framework/elements/animation.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace ui_primitives::animation {

struct CommonAnimationExt {
    // Repetition and easing come from `animation`; the rotation is progress x 2π.
    static ui::AnimationElement with_keyed_rotate_animation(icon::Icon icon, ui::ElementId key,
                                                            ui::Animation animation);
};

}  // namespace ui_primitives::animation
