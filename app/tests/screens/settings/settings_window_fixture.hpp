#pragma once
// The settings screens' tests over a real vault: the test platform with the program's assets (their reads
// counted), the window list, the default preferences and the program's key map bound, and frames run and drawn.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "test_support.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/windows.hpp"
#include "vault_fixture.hpp"
#include "watched_assets.hpp"

namespace quorvane::screens::settings::testing {

class SettingsWindowFixture : public services::vault::testing::VaultFixture {
protected:
    // The vault opened over the platform, the preferences and the key map installed; a test adds its globals after.
    void set_up_settings_platform() {
        ui::testing::ensure_gui_application();
        platform_.emplace();
        quorvane::testing::watch_assets(*platform_);
        VaultFixture::SetUp();
        ui::install_windows(app(), *platform_);
        services::app_settings::install_default_app_settings(app());
    }
    // Binds the program's keys (after the globals a test installs between).
    void bind_program_keys() {
        services::keymap::install_keymap(app());
        services::keymap::apply_global_keybindings(app());
    }

    // Runs what is due and draws, `count` times.
    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            test_app_->run_until_parked();
            window_->refresh();
            window_->draw_if_dirty(app());
            test_app_->run_until_parked();
        }
    }

    std::optional<ui::TestPlatform> platform_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace quorvane::screens::settings::testing
