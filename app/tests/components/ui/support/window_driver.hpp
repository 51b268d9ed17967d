#pragma once
// A headless window of the test platform over a fixture of the caller's (a vault fixture, for the screens that read
// the vault), driven as a user would: what is due run and the frames asked for drawn (those opening dialogs
// included), clicks on drawn elements, key presses, the manual clock moved, and the loop run until a real peer has
// answered. `Fixture` has the test application as `test_app_` and `app()`.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::components::ui::testing {

template <class Fixture>
class WindowDriver : public Fixture {
protected:
    // The test platform with the Inter font (and the program's icons when `with_assets`), the window list, the
    // default preferences and the built-in dark theme.
    void install_window_platform(bool with_assets) {
        ::ui::testing::ensure_gui_application();
        platform_ = std::make_unique<::ui::TestPlatform>();
        if (with_assets) platform_->set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        ASSERT_TRUE(platform_->text_system().add_font(::ui::testing::read_file(::ui::testing::kInterRegularPath)));
        ::ui::install_windows(this->app(), *platform_);
        services::app_settings::install_default_app_settings(this->app());
        for (const theme::Theme& t : theme::Theme::cached_themes()) {
            if (t.name == "Quorvane Dark") {
                this->app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(t)});
            }
        }
        ASSERT_TRUE(this->app().template has_global<theme::AppTheme>());
    }

    // Runs what is due and draws the frames asked for (those opening dialogs included).
    void settle() {
        for (int i = 0; i < 8; ++i) {
            test().run_until_parked();
            platform_->last_window()->run_frame_request();
            window_->draw_if_dirty(this->app());
        }
        test().run_until_parked();
    }

    // Runs the loop until `done` holds: for what a real peer does in its own time.
    bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(40)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            test().dispatcher().wait_for_posted(std::chrono::milliseconds(50));
            settle();
        }
        return true;
    }

    void advance(::ui::Duration d) {
        test().advance_clock(d);
        settle();
    }

    bool drawn(const ::ui::ElementId& id) { return window_->bounds_for_id(id).has_value(); }
    void click(const ::ui::ElementId& id) {
        auto bounds = window_->bounds_for_id(id);
        ASSERT_TRUE(bounds) << "nothing drawn with that id";
        platform_->last_window()->simulate_click(bounds->center());
        settle();
    }
    void press(std::string_view keys) {
        platform_->last_window()->simulate_keystrokes(keys);
        settle();
    }

    ::ui::TestApp& test() { return *this->test_app_; }
    ::ui::Window& window() { return *window_; }

    std::unique_ptr<::ui::TestPlatform> platform_;
    std::shared_ptr<::ui::Window> window_;
};

}  // namespace quorvane::components::ui::testing
