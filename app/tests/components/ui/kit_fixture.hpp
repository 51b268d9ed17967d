#pragma once
// One window of the test platform on the manual clock, with the program's own icons, default preferences, a
// built-in theme, the tooltip overlay and the toast layer, for the kit's components to be drawn and driven in.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::components::ui::testing {

inline constexpr const char* kDarkTheme = "Quorvane Dark";
inline constexpr const char* kLightTheme = "Quorvane Light";

class KitTest : public ::testing::Test, public ::ui::testing::WindowHarness {
public:
    using WindowHarness::app;
    using WindowHarness::surface;

    KitTest() {
        platform_.set_asset_source(std::make_unique<shared::assets::Assets>());
        ::ui::install_windows(app(), platform_);
        services::app_settings::install_default_app_settings(app());
        use_theme(kDarkTheme);
        ui_primitives::tooltip::init_overlay(app());
        ui_primitives::toast::init_toasts(app());
    }

    // Installs the built-in theme of that name as the active one.
    void use_theme(const std::string& name) {
        for (const theme::Theme& t : theme::Theme::cached_themes()) {
            if (t.name == name) app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(t)});
        }
        ASSERT_EQ(theme::app_theme(app()).name, name);
    }
    const theme::Theme& active_theme() { return theme::app_theme(app()); }
    // Turns the pointing-hand preference on or off and draws again.
    void set_pointer_cursor(bool on) {
        services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
        settings.appearance.use_pointer_cursor = on;
        services::app_settings::install_app_settings(app(), settings);
        window().refresh();
        frames();
    }

    // Opens the window through the window list (the active window, with the platform's clipboard) and draws it.
    ::ui::Window& show(::ui::Window::RootBuilder root, ::ui::Size<float> size = {800, 600}) {
        ::ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        window_ptr_ = ::ui::open_window(app(), options, std::move(root));
        frames(2);
        return *window_ptr_;
    }
    ::ui::Window& window() { return *window_ptr_; }

    // Runs what is due and draws, `count` times.
    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            test_.run_until_parked();
            window_ptr_->refresh();
            window_ptr_->draw_if_dirty(app());
            test_.run_until_parked();
        }
    }
    void advance(::ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }

    std::optional<::ui::Bounds> bounds(const ::ui::ElementId& id) { return window_ptr_->bounds_for_id(id); }
    ::ui::Point<float> centre(const ::ui::ElementId& id) {
        const auto b = bounds(id);
        EXPECT_TRUE(b) << "an element is drawn under that id";
        const ::ui::Bounds r = b.value_or(::ui::Bounds{});
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    void click(const ::ui::ElementId& id) {
        surface().simulate_click(centre(id));
        frames();
    }
    std::uint32_t pixel_at(float x, float y) {
        return ::ui::testing::pixel(surface().render(), static_cast<int>(x), static_cast<int>(y));
    }
    // A theme colour as drawn over an opaque page (the test's images are opaque where the page is drawn).
    static std::uint32_t opaque(::ui::Rgba c) {
        c.a = 1;
        return c.to_u32();
    }

protected:
    std::shared_ptr<::ui::Window> window_ptr_;
};

}  // namespace quorvane::components::ui::testing
