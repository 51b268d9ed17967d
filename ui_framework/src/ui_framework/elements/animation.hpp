#pragma once
// Animations: `with_animation(id, animation, build)` calls build(progress) every frame with the eased progress
// in [0, 1] since the first frame the id was drawn, and keeps frames coming while it runs. A new id starts over.

#include <functional>

#include "ui_framework/clock.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {

using Easing = std::function<float(float)>;

float linear(float t);
// t squared: slow start.
float quadratic(float t);
// Quadratic ease-in-out: slow start and end.
float ease_in_out(float t);
// 1 - (1 - t)^5: fast start, long settle.
float ease_out_quint(float t);

struct Animation {
    Duration duration{};
    bool repeats = false;
    Easing easing = linear;

    Animation& repeat() {
        repeats = true;
        return *this;
    }
    Animation& with_easing(Easing e) {
        easing = std::move(e);
        return *this;
    }
    // The eased progress after `elapsed`; a repeating animation wraps around.
    float progress(Duration elapsed) const;
    bool is_done(Duration elapsed) const { return !repeats && elapsed >= duration; }
};

class AnimationElement : public Element {
public:
    AnimationElement(ElementId id, Animation animation, std::function<AnyElement(float)> build)
        : id_(std::move(id)), animation_(std::move(animation)), build_(std::move(build)) {}

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds, Window& window, App& app) override { child_.prepaint(window, app); }
    void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }

private:
    ElementId id_;
    Animation animation_;
    std::function<AnyElement(float)> build_;
    AnyElement child_;
};

inline AnimationElement with_animation(ElementId id, Animation animation, std::function<AnyElement(float)> build) {
    return AnimationElement(std::move(id), std::move(animation), std::move(build));
}

}  // namespace ui
