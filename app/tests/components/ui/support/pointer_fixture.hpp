#pragma once
// The kit's test window driven by the pointer at coordinates (presses, drags, moves) and read back from the painted
// scene's primitives, for components whose look is checked without pixels.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "kit_fixture.hpp"
#include "ui_framework/scene/scene.hpp"

namespace quorvane::components::ui::testing {

class PointerKitTest : public KitTest {
protected:
    void move(::ui::Point<float> at, std::optional<::ui::MouseButton> held = std::nullopt) {
        surface().simulate_mouse_move(at, held);
        frames();
    }
    void press(::ui::Point<float> at) {
        surface().simulate_input(::ui::MouseDownEvent{::ui::MouseButton::left, at, {}, 1});
        frames();
    }
    void release(::ui::Point<float> at) {
        surface().simulate_input(::ui::MouseUpEvent{::ui::MouseButton::left, at, {}, 1});
        frames();
    }
    void click_at(::ui::Point<float> at) {
        press(at);
        release(at);
    }
    void wheel(::ui::Point<float> at, float dy) {
        surface().simulate_scroll(at, {0, dy});
        frames();
    }

    // The quads of the last frame that satisfy `keep`, in drawing order.
    std::vector<::ui::Quad> quads(const std::function<bool(const ::ui::Quad&)>& keep) {
        std::vector<::ui::Quad> found;
        for (const ::ui::Primitive& p : window().scene().primitives()) {
            if (const auto* q = std::get_if<::ui::Quad>(&p); q && keep(*q)) found.push_back(*q);
        }
        return found;
    }
    std::vector<::ui::Quad> gradients() {
        return quads([](const ::ui::Quad& q) { return q.background.kind == ::ui::Background::Kind::linear_gradient; });
    }
    ::ui::Bounds bounds_of(const ::ui::ElementId& id) {
        const auto b = bounds(id);
        EXPECT_TRUE(b) << id.to_string();
        return b.value_or(::ui::Bounds{});
    }
};

// Colours compared as 0..255 channels, within one step of rounding.
inline bool same_colour(::ui::Hsla a, ::ui::Rgba b) {
    return ::ui::testing::near_color(a.to_rgba().to_u32(), b.to_u32(), 1);
}

}  // namespace quorvane::components::ui::testing
