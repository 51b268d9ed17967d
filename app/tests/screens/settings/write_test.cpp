/*
 * Drives the settings page's field writers from end to end. A test finds an item by its id in the
 * pages built by settings_data, takes the setter held in that item's field, and hands it with a
 * value to write_setting_field or write_privacy_field. The outcome is then read from the installed
 * preferences, the database or the privacy state. The tests take no result from the writers, so a
 * failure shows only as an error in the captured log and as state that did not change.
 */
#include <gtest/gtest.h>

#include <optional>

#include "catalogue_fixture.hpp"
#include "local_app_fixture.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "settings_vault_fixture.hpp"

namespace quorvane::screens::settings {
namespace {

using quorvane_testing::LogCapture;

// Preferences written into a real vault, with fonts loaded and themes applied on the test platform.
class WriteSettingFieldTest : public app_settings::testing::SettingsVaultFixture {
protected:
    // A fatal assertion in the base SetUp returns only from that call, so HasFatalFailure must be
    // asked before app() is used on a fixture that is half built.
    void SetUp() override {
        SettingsVaultFixture::SetUp();
        if (HasFatalFailure()) return;
        app().set_global(device_privacy::DevicePrivacyState{});
        pages_ = settings_data(app(), {});
    }

    std::vector<SettingsPage> pages_;
};

TEST_F(WriteSettingFieldTest, ChoosingAThemeStoresOnlyItsOwnRowsName) {
    // The default mode follows the system, so a dark appearance puts the dark theme name in effect
    // and the write shows in app_theme at once.
    platform_->set_appearance(ui::Appearance::dark);
    const auto* dark = testing::find_item(pages_, "theme-dark").field.as<SettingField::ThemeName>();
    ASSERT_TRUE(dark);
    write_setting_field(dark->set, ThemeNameSetting{"Dracula"}, app());

    // Only one field departs from the defaults, so a setter that also touched the mode or the
    // light theme's name would fail the comparison.
    AppSettings expected;
    expected.theme.dark_theme_name = "Dracula";
    EXPECT_EQ(installed(), expected);
    EXPECT_EQ(theme::app_theme(app()).name, "Dracula") << "the theme in effect changed at once";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1) << "stored as the preferences item";

    // The write normalises what the control gave.
    const auto* shell = testing::find_item(pages_, "terminal-shell-path").field.as<SettingField::Text>();
    write_setting_field(shell->set, std::string(" /bin/sh "), app());
    EXPECT_EQ(installed().terminal.shell_path, "/bin/sh");
}

TEST_F(WriteSettingFieldTest, AFailedSaveIsLoggedAndLeavesThePreferences) {
    const AppSettings before = installed();
    // The trigger aborts each insert into vault_items but leaves reads working, so the save fails
    // at the vault write with a text the log can be searched for.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    LogCapture log("error");
    const auto* bold =
        testing::find_item(pages_, "terminal-draw-bold-text-with-bright-colors").field.as<SettingField::Toggle>();
    write_setting_field(bold->set, true, app());

    EXPECT_EQ(installed(), before);
    EXPECT_TRUE(log.contains("ERROR quorvane::screens::settings::renderers] failed to save app settings: "))
        << log.text();
    EXPECT_TRUE(log.contains("disk full")) << log.text();
}

// Privacy settings written through the privacy service, on this device's database.
class WritePrivacyFieldTest : public local_testing::LocalAppFixture {
protected:
    void SetUp() override {
        LocalAppFixture::SetUp();
        if (HasFatalFailure()) return;
        device_privacy::initialize(app());
        pages_ = settings_data(app(), {});
    }

    // Returns a reference to the global itself, so each expectation sees the state as the latest
    // write left it.
    const device_privacy::DevicePrivacyState& state() { return app().global<device_privacy::DevicePrivacyState>(); }

    std::vector<SettingsPage> pages_;
};

TEST_F(WritePrivacyFieldTest, AccountSettingsNeedALiveAccount) {
    const auto* minutes =
        testing::find_item(pages_, "privacy-auto-lock-idle-minutes").field.as<SettingField::IdleLockMinutes>();
    ASSERT_TRUE(minutes);
    {
        // The inner scope ends this capture before the second write, which is expected to succeed.
        LogCapture log("error");
        write_privacy_field(minutes->set, IdleLockMinutes{60}, app());
        EXPECT_TRUE(
            log.contains("ERROR quorvane::screens::settings::renderers] failed to save account privacy "
                         "settings: no active account for privacy settings"))
            << log.text();
    }
    // The refused write of 60 must not reach the state in memory either, which still has 15.
    EXPECT_EQ(state().account.auto_lock_idle_minutes, 15u);

    const auto account = insert_account("ann");
    make_live(account, "ann");
    // The setter is the one taken before the account existed: it finds the live account when it is
    // used, not when the pages are built.
    write_privacy_field(minutes->set, IdleLockMinutes{60}, app());
    EXPECT_EQ(state().account.auto_lock_idle_minutes, 60u);
    EXPECT_EQ(device_privacy::load_account_privacy(app(), account).auto_lock_idle_minutes, 60u) << "stored";
}

TEST_F(WritePrivacyFieldTest, DeviceSettingsAreStoredForEveryAccount) {
    const auto* clipboard =
        testing::find_item(pages_, "privacy-clipboard-clear").field.as<SettingField::ClipboardClear>();
    ASSERT_TRUE(clipboard);
    // No account is made live in this test, so a device setting must be writable without one.
    write_privacy_field(clipboard->set, ClipboardClearOption{120}, app());
    EXPECT_EQ(state().device.clipboard_clear_seconds, 120u);
    EXPECT_EQ(device_privacy::load_device_privacy(app()).clipboard_clear_seconds, 120u);

    // Writing "Off" after 120 proves that an empty choice replaces the stored number instead of
    // leaving it in place.
    write_privacy_field(clipboard->set, ClipboardClearOption{std::nullopt}, app());
    EXPECT_EQ(device_privacy::load_device_privacy(app()).clipboard_clear_seconds, std::nullopt) << "Off";
}

}  // namespace
}  // namespace quorvane::screens::settings
