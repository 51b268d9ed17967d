#pragma once
// The settings screens' tests over a real vault with the default preferences on the test platform (see
// `SettingsVaultFixture`): the program's key map bound, and frames run and drawn.

#include <memory>

#include "quorvane/services/keymap/global_keybindings.hpp"
#include "settings_vault_fixture.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::settings::testing {

class SettingsWindowFixture : public services::app_settings::testing::SettingsVaultFixture {
protected:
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

    std::shared_ptr<ui::Window> window_;
};

}  // namespace quorvane::screens::settings::testing
