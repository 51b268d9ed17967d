// Preferences travel between two clients of one account through the real account server: each client has its own
// database, application and platform; the server relays the encrypted item.

#include <gtest/gtest.h>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "sync_fixture.hpp"
#include "test_support.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::app_settings {
namespace {

// Client A is the application of the base fixture, reached through app(); client B is built here
// and reached through b(). What one saves can reach the other only through the server.
class PreferencesSyncTest : public sync_testing::SyncFixture {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        // Both platforms get their fonts and themes from the bundled assets and start in light
        // appearance. That is why "Quorvane Light" is the theme expected wherever the defaults are
        // in effect.
        for (auto* platform : {&platform_a_, &platform_b_}) {
            platform->emplace();
            (*platform)->set_asset_source(std::make_unique<shared::assets::Assets>());
            (*platform)->set_appearance(ui::Appearance::light);
        }
        SyncFixture::SetUp();
        ui::install_windows(app(), *platform_a_);
        install_default_app_settings(app());

        auto dir = quorvane_testing::TempDir::create("quorvane-second-client-");
        ASSERT_TRUE(dir);
        dir_b_.emplace(std::move(*dir));
        client_b_.emplace();
        prepare_client(b(), dir_b_->path());
        ui::install_windows(b(), *platform_b_);
        install_default_app_settings(b());
        apply_theme_settings_for_appearance(b(), system_appearance(b()));
    }
    void TearDown() override {
        // The client is missing if SetUp stopped when creating the directory. Otherwise B is
        // locked and its remaining work is run before it is destroyed.
        if (client_b_) {
            session::lock_all(b());
            client_b_->run_until_parked();
            client_b_.reset();
        }
        SyncFixture::TearDown();
    }

    ui::App& b() { return client_b_->app(); }
    void settle_b() { client_b_->run_until_parked(); }

    std::optional<ui::TestPlatform> platform_a_;
    std::optional<ui::TestPlatform> platform_b_;
    std::optional<quorvane_testing::TempDir> dir_b_;
    // Declared last, so it is destroyed before the directory and the platform it uses.
    std::optional<ui::TestApp> client_b_;
};

TEST_F(PreferencesSyncTest, AFixedThemeSavedOnOneClientIsInstalledOnTheOther) {
    bind();
    settle();
    AppSettings chosen;
    chosen.theme.mode = ThemeMode::Fixed;
    chosen.theme.fixed_theme_name = "Kanagawa Wave";
    chosen.terminal.font_family = "Hack Nerd Font";
    auto saved = save_app_settings(app(), chosen);
    ASSERT_TRUE(saved) << saved.error().chain_text();
    // The save only queues the change; running the pending work is what sends it. If the outbox
    // were not empty, the checks on B would say nothing about syncing, hence the fatal assertions.
    settle();
    ASSERT_EQ(outbox_count(), 0) << "the change reached the server";
    ASSERT_TRUE(server_item(vault::types::user_preferences_item_id()));

    // B unlocks: it finds no local document, pulls the server's, refreshes and installs it with its theme and fonts.
    ASSERT_EQ(theme::app_theme(b()).name, "Quorvane Light");
    bind(b(), false);
    settle_b();
    EXPECT_EQ(current_settings(b()).theme.fixed_theme_name, "Kanagawa Wave");
    EXPECT_EQ(current_settings(b()).theme.mode, ThemeMode::Fixed);
    EXPECT_EQ(theme::app_theme(b()).name, "Kanagawa Wave");
    EXPECT_TRUE(platform_b_->text_system().has_family("Hack Nerd Font"));
}

TEST_F(PreferencesSyncTest, ADeletedPreferencesItemReloadsTheDefaults) {
    bind();
    settle();
    AppSettings chosen;
    // The fields are the mode, then the fixed, light and dark names.
    chosen.theme = {ThemeMode::Fixed, "Dracula", "Quorvane Light", "Quorvane Dark"};
    ASSERT_TRUE(save_app_settings(app(), chosen));
    settle();
    bind(b(), false);
    settle_b();
    // B must hold the document first, or finding the defaults at the end would prove nothing.
    ASSERT_EQ(theme::app_theme(b()).name, "Dracula");

    std::vector<vault::VaultMutation> removal{
        vault::VaultMutation::remove(vault::VaultItemKind::UserPreferences, vault::types::user_preferences_item_id())};
    // The removal is made on A and has to reach the server before B is asked to sync.
    auto removed = vault::mutate_vault(app(), removal);
    ASSERT_TRUE(removed) << removed.error().chain_text();
    settle();
    ASSERT_EQ(outbox_count(), 0);

    vault::request_sync(b());  // B's next pass pulls the deletion
    settle_b();
    EXPECT_EQ(current_settings(b()), AppSettings{});
    // In light appearance the defaults give the light theme, so B has dropped Dracula as well as
    // the document.
    EXPECT_EQ(theme::app_theme(b()).name, "Quorvane Light");
}

}  // namespace
}  // namespace quorvane::services::app_settings
