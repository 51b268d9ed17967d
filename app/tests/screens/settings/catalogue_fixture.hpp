#pragma once
// A test application with the preferences and the privacy state installed (defaults, no database, no window) and
// the settings catalogue built on it over the application's command table; and the lookups of its bound items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_table.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::screens::settings::testing {

// Every bound item of the catalogue: settings, dynamic parents and their children.
inline std::vector<const SettingItem*> bound_items(const std::vector<SettingsPage>& pages) {
    std::vector<const SettingItem*> items;
    for (const SettingsPage& page : pages) {
        for (const SettingsPageItem& item : page.items) {
            if (const auto* setting = item.as<SettingsPageItem::Setting>()) items.push_back(&setting->item);
            if (const auto* dynamic = item.as<SettingsPageItem::Dynamic>()) {
                items.push_back(&dynamic->item);
                for (const auto& branch : dynamic->branches) {
                    for (const SettingItem& child : branch) items.push_back(&child);
                }
            }
        }
    }
    return items;
}

inline const SettingItem& find_item(const std::vector<SettingsPage>& pages, std::string_view id) {
    for (const SettingItem* item : bound_items(pages)) {
        if (item->id == id) return *item;
    }
    ADD_FAILURE() << "no item " << id;
    static const SettingItem none{};
    return none;
}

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
