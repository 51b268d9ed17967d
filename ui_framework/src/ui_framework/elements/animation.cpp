/*
 * Turns the time since an animation's first frame into eased progress and rebuilds the child
 * element from it on each layout, asking for further frames until the animation is done.
 */
#include "ui_framework/elements/animation.hpp"

#include <algorithm>
#include <cmath>

#include "ui_framework/window/repeating_frames.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

float linear(float t) { return t; }
float quadratic(float t) { return t * t; }
float ease_in_out(float t) { return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.0f) / 2; }
float ease_out_quint(float t) { return 1 - std::pow(1 - t, 5.0f); }

float Animation::progress(Duration elapsed) const {
    // Also keeps the division below from dividing by zero.
    if (duration <= Duration::zero()) {
        return easing(1);
    }
    // With a 200 ms duration and 500 ms elapsed, t is 2.5: repeating wraps it to 0.5, otherwise it
    // is capped at 1.
    double t = static_cast<double>(elapsed.count()) / static_cast<double>(duration.count());
    if (repeats) {
        t = std::fmod(t, 1.0);
    } else {
        t = std::min(t, 1.0);
    }
    return easing(static_cast<float>(t));
}

LayoutId AnimationElement::request_layout(Window& window, App& app) {
    // The start time lives in element state under the animation's id (already on the id path here).
    Instant now = app.now();
    Instant start = window.with_element_state<Instant>(ElementId("start"), [&](std::optional<Instant> previous) {
        // The first frame stores now, so elapsed starts at 0; later frames keep the stored start.
        Instant s = previous.value_or(now);
        return std::pair{s, s};
    });
    Duration elapsed = now - start;
    if (animation_.repeats) {
        request_repeating_frame(window);
    } else if (!animation_.is_done(elapsed)) {
        window.request_animation_frame();
    }
    child_ = build_(animation_.progress(elapsed));
    return child_.request_layout(window, app);
}

}  // namespace ui
