#pragma once
// A headless window over one of the program's own built-in themes, with the program's assets (icons) and the
// manual clock, for the kit's component tests. Pixel-free checks read the painted scene's primitives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/scene/scene.hpp"
#include "watched_assets.hpp"

namespace quorvane::components::ui::testing {

inline constexpr std::string_view kLightTheme = "Quorvane Light";
inline constexpr std::string_view kDarkTheme = "Quorvane Dark";

class ThemedWindow : public ::ui::testing::WindowHarness {
protected:
    ThemedWindow() { quorvane::testing::watch_assets(platform_); }

    // Installs the built-in theme named `name` as the active one.
    void use_theme(std::string_view name) {
        for (const theme::Theme& t : theme::Theme::cached_themes()) {
            if (t.name == name) app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(t)});
        }
        ASSERT_TRUE(app().has_global<theme::AppTheme>() && theme().name == name) << name;
    }
    const theme::Theme& theme() { return theme::app_theme(app()); }

    void draw() {
        for (int i = 0; i < 4 && window_->draw_if_dirty(app()); ++i) {
        }
    }
    void redraw() {
        window_->refresh();
        draw();
    }
    void advance(::ui::Duration d) {
        test_.advance_clock(d);
        draw();
    }
    void move(::ui::Point<float> at, std::optional<::ui::MouseButton> held = std::nullopt) {
        surface().simulate_mouse_move(at, held);
        draw();
    }
    void press(::ui::Point<float> at) {
        surface().simulate_input(::ui::MouseDownEvent{::ui::MouseButton::left, at, {}, 1});
        draw();
    }
    void release(::ui::Point<float> at) {
        surface().simulate_input(::ui::MouseUpEvent{::ui::MouseButton::left, at, {}, 1});
        draw();
    }
    void click(::ui::Point<float> at) {
        press(at);
        release(at);
    }

    // The quads of the last frame that satisfy `keep`.
    std::vector<::ui::Quad> quads(const std::function<bool(const ::ui::Quad&)>& keep) {
        std::vector<::ui::Quad> found;
        for (const ::ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<::ui::Quad>(&p); q && keep(*q)) found.push_back(*q);
        }
        return found;
    }
    std::vector<::ui::Quad> gradients() {
        return quads([](const ::ui::Quad& q) { return q.background.kind == ::ui::Background::Kind::linear_gradient; });
    }
    ::ui::Bounds bounds_of(const ::ui::ElementId& id) {
        auto b = window_->bounds_for_id(id);
        EXPECT_TRUE(b) << id.to_string();
        return b.value_or(::ui::Bounds{});
    }
};

// Colours compared as 0..255 channels, within one step of rounding.
inline bool same_colour(::ui::Hsla a, ::ui::Rgba b) {
    return ::ui::testing::near_color(a.to_rgba().to_u32(), b.to_u32(), 1);
}
inline bool same_colour(::ui::Hsla a, ::ui::Hsla b) { return same_colour(a, b.to_rgba()); }

}  // namespace quorvane::components::ui::testing
