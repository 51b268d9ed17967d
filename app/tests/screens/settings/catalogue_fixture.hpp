#pragma once
// A test application with the preferences and the privacy state installed (defaults, no database, no window) and
// the settings catalogue built on it over the application's command table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_table.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::screens::settings::testing {

class CatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override {
        app().set_global(app_settings::AppSettingsState{});
        app().set_global(device_privacy::DevicePrivacyState{});
        pages_ = settings_data(app(), command_table());
    }

    ui::App& app() { return test_app_.app(); }

    void set_auto_lock(bool on) {
        app().update_global<device_privacy::DevicePrivacyState>(
            [&](device_privacy::DevicePrivacyState& state) { state.account.auto_lock_idle = on; });
    }
    void set_theme_mode(ThemeMode mode) {
        app().update_global<app_settings::AppSettingsState>(
            [&](app_settings::AppSettingsState& state) { state.settings.theme.mode = mode; });
    }

    std::size_t page_index(std::string_view title) const {
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (pages_[i].title == title) return i;
        }
        ADD_FAILURE() << "no page " << title;
        return 0;
    }

    ui::TestApp test_app_;
    std::vector<SettingsPage> pages_;
};

}  // namespace quorvane::screens::settings::testing
