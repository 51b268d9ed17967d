#pragma once
// The Hosts screens in a headless window over a real vault database: the window draws what the test gives it (a
// dialog anchor, the page), toasts are recorded instead of drawn, and the loop is run until a real peer (the test
// sshd) has answered.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::hosts::testing {

namespace vault = services::vault;
namespace types = services::vault::types;

class HostsHarness : public vault::testing::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        ::ui::testing::ensure_gui_application();
        platform_ = std::make_unique<::ui::TestPlatform>();
        platform_->set_asset_source(std::make_unique<quorvane::shared::assets::Assets>());
        ASSERT_TRUE(platform_->text_system().add_font(::ui::testing::read_file(::ui::testing::kInterRegularPath)));
        ::ui::install_windows(app(), *platform_);
        services::app_settings::install_default_app_settings(app());
        for (const theme::Theme& t : theme::Theme::cached_themes()) {
            if (t.name == "Quorvane Dark") app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(t)});
        }
        ASSERT_TRUE(app().has_global<theme::AppTheme>());
        app().set_global(services::toasts::ToastLayer{
            [toasts = toasts_](::ui::App&, services::toasts::AppToast toast) { toasts->push_back(std::move(toast)); }});
    }

    void TearDown() override {
        window_.reset();
        VaultFixture::TearDown();
    }

    // One upsert of a new item; returns its id.
    types::Uuid put(types::VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    // A window of `size` drawing `root` at every frame.
    void open_window(std::function<::ui::AnyElement(::ui::Window&, ::ui::App&)> root,
                     ::ui::Size<float> size = {1000, 700}) {
        ::ui::WindowOptions options;
        options.bounds.size = size;
        options.client_side_decorations = false;
        window_ = std::make_unique<::ui::Window>(app(), *platform_, platform_->open_window(options), options,
                                                 std::move(root));
        window_->draw(app());
        settle();
    }

    // Runs what is due and draws the frames asked for (those opening dialogs included).
    void settle() {
        for (int i = 0; i < 8; ++i) {
            test().run_until_parked();
            platform_->last_window()->run_frame_request();
            window_->draw_if_dirty(app());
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

    ::ui::TestApp& test() { return *test_app_; }
    ::ui::Window& window() { return *window_; }

    std::unique_ptr<::ui::TestPlatform> platform_;
    std::unique_ptr<::ui::Window> window_;
    std::shared_ptr<std::vector<services::toasts::AppToast>> toasts_ =
        std::make_shared<std::vector<services::toasts::AppToast>>();
};

}  // namespace quorvane::screens::app::hosts::testing
