#pragma once
// The preferences over a real vault: the vault of `VaultFixture` opened on an application whose window layer stands
// on the test platform, the program's assets as the platform's asset source (their reads counted), and the default
// preferences installed, as the program has them once a vault is open.

#include <gtest/gtest.h>

#include <optional>

#include "quorvane/services/app_settings/storage.hpp"
#include "test_support.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/windows.hpp"
#include "vault_fixture.hpp"
#include "watched_assets.hpp"

namespace quorvane::services::app_settings::testing {

// The test platform over the program's assets, their reads counted. A fixture takes it as its first base: the
// platform is made before the application and outlives it.
class ProgramPlatform {
protected:
    ProgramPlatform() {
        ui::testing::ensure_gui_application();
        platform_.emplace();
        assets_ = &quorvane::testing::watch_assets(*platform_);
    }

    // Puts the window layer of `app` on this platform.
    void install_platform(ui::App& app) { ui::install_windows(app, *platform_); }

    std::optional<ui::TestPlatform> platform_;
    quorvane::testing::WatchedAssets* assets_ = nullptr;
};

class SettingsVaultFixture : protected ProgramPlatform, public vault::testing::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        if (HasFatalFailure()) return;
        install_on_app();
    }

    // A fresh application over the same database, as the next start of the program finds it: nothing loaded from
    // the vault yet, the defaults installed.
    void reopen_app() {
        open_app();
        install_on_app();
    }

    const AppSettings& installed() { return current_settings(app()); }

private:
    void install_on_app() {
        install_platform(app());
        install_default_app_settings(app());
    }
};

}  // namespace quorvane::services::app_settings::testing
