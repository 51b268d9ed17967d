/*
 * Follows the preferences document between the vault, the settings installed in the application,
 * and the theme and fonts in effect. Saving normalises, loads fonts, stores and then installs;
 * refreshing reads the stored item back and installs it. If either fails, the installed document
 * and theme stay as they were. Resetting is the exception, since it installs the defaults even
 * when a font does not load.
 */
#include "quorvane/services/app_settings/storage.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/theme/theme.hpp"
#include "settings_vault_fixture.hpp"

namespace quorvane::services::app_settings {
namespace {

namespace json = quorvane_core::json;
namespace vault = quorvane::services::vault;
AppSettings fixed_theme(std::string name) {
    AppSettings settings;
    settings.theme.mode = ThemeMode::Fixed;
    settings.theme.fixed_theme_name = std::move(name);
    return settings;
}

AppSettings without_auto_updates() {
    AppSettings settings;
    settings.allow_auto_updates = false;
    return settings;
}

class AppSettingsStorageTest : public testing::SettingsVaultFixture {
protected:
    void SetUp() override {
        SettingsVaultFixture::SetUp();
        if (HasFatalFailure()) return;
        // Puts a theme in effect from the start, so that the failure tests have one to compare
        // with afterwards.
        apply_theme_settings_for_appearance(app(), system_appearance(app()));
    }

    std::string theme_name() { return theme::app_theme(app()).name; }
    // Leaves out rows marked as deleted, so a removed item does not count as stored.
    std::int64_t stored_rows() { return count("SELECT COUNT(*) FROM vault_items WHERE is_deleted = FALSE"); }

    // Writes an item under the preferences id straight through the vault, as another device's change would land.
    void store(vault::VaultItemKind kind, JsonValue content) {
        // Nothing is normalised or installed on this path, so a test has to call
        // refresh_app_settings before the application sees the change.
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(kind, vault::types::user_preferences_item_id(), std::move(content))};
        auto stored = vault::mutate_vault(app(), batch);
        ASSERT_TRUE(stored) << stored.error().chain_text();
    }
};

TEST_F(AppSettingsStorageTest, RefreshWithoutAStoredDocumentInstallsTheDefaults) {
    AppSettings changed;
    changed.terminal.font_size = 20;
    // Installs something other than the defaults first; without it a refresh that did nothing
    // would pass.
    install_app_settings(app(), changed);
    for (auto [appearance, theme] : std::vector<std::pair<ui::Appearance, std::string>>{
             {ui::Appearance::light, "Quorvane Light"}, {ui::Appearance::dark, "Quorvane Dark"}}) {
        // In the second round the document is already the default one. Only the appearance has
        // changed, so refreshing must apply the theme again even when the settings are equal.
        platform_->set_appearance(appearance);
        auto refreshed = refresh_app_settings(app());
        ASSERT_TRUE(refreshed) << refreshed.error().chain_text();
        EXPECT_EQ(*refreshed, AppSettings{});
        EXPECT_EQ(current_settings(app()), AppSettings{});
        EXPECT_EQ(theme_name(), theme);
    }
    EXPECT_EQ(stored_rows(), 0) << "the defaults are not written back";
}

TEST_F(AppSettingsStorageTest, RefreshReadsTheStoredDocumentAndItsTheme) {
    // The stored text is deliberately untidy: spaces around the theme name, and a font size of 99
    // that must come back as the upper limit of 32.
    store(vault::VaultItemKind::UserPreferences,
          *json::parse(R"({"theme": {"mode": "fixed", "fixedThemeName": " Nord Dark "},
                           "terminal": {"fontFamily": "Hack Nerd Font", "fontSize": 99}})"));
    auto refreshed = refresh_app_settings(app());
    ASSERT_TRUE(refreshed) << refreshed.error().chain_text();
    EXPECT_EQ(refreshed->theme.fixed_theme_name, "Nord Dark");  // normalised
    EXPECT_EQ(refreshed->terminal.font_size, 32);
    EXPECT_EQ(current_settings(app()), *refreshed);
    EXPECT_EQ(theme_name(), "Nord Dark");
    EXPECT_TRUE(platform_->text_system().has_family("Hack Nerd Font"));
}

TEST_F(AppSettingsStorageTest, ADeletedOrForeignItemReloadsTheDefaults) {
    store(vault::VaultItemKind::UserPreferences, *json::parse(R"({"allowAutoUpdates": false})"));
    // Installs a value that differs from the defaults, so the return to them after the removal can
    // be seen.
    ASSERT_TRUE(refresh_app_settings(app()));
    ASSERT_FALSE(current_settings(app()).allow_auto_updates);

    std::vector<vault::VaultMutation> removal{
        vault::VaultMutation::remove(vault::VaultItemKind::UserPreferences, vault::types::user_preferences_item_id())};
    ASSERT_TRUE(vault::mutate_vault(app(), removal));
    auto refreshed = refresh_app_settings(app());
    // A missing document is a successful refresh, not an error.
    ASSERT_TRUE(refreshed) << refreshed.error().chain_text();
    EXPECT_EQ(*refreshed, AppSettings{});

    // An item of another kind under the preferences id is no document either.
    store(vault::VaultItemKind::Snippet, *json::parse(R"({"name": "n", "text": "t"})"));
    // The last refresh left the defaults installed, so a different document goes in again before
    // the next check.
    install_app_settings(app(), without_auto_updates());
    refreshed = refresh_app_settings(app());
    ASSERT_TRUE(refreshed) << refreshed.error().chain_text();
    EXPECT_EQ(*refreshed, AppSettings{});
}

TEST_F(AppSettingsStorageTest, TheAutoUpdateChoiceIsKnownOnlyFromAnOpenVault) {
    // Before an unlock the defaults are installed, and their "on" is nobody's choice.
    ASSERT_TRUE(current_settings(app()).allow_auto_updates);
    // The installed value is true, but an empty result tells the caller that it comes from no
    // vault.
    EXPECT_EQ(known_allow_auto_updates(app()), std::nullopt);

    store(vault::VaultItemKind::UserPreferences, *json::parse(R"({"allowAutoUpdates": false})"));
    ASSERT_TRUE(refresh_app_settings(app()));
    EXPECT_EQ(known_allow_auto_updates(app()), false);

    // "Lock all" puts the defaults back, unknown again; a vault without a document knows the default.
    reset_app_settings(app());
    EXPECT_EQ(known_allow_auto_updates(app()), std::nullopt);
    std::vector<vault::VaultMutation> removal{
        vault::VaultMutation::remove(vault::VaultItemKind::UserPreferences, vault::types::user_preferences_item_id())};
    ASSERT_TRUE(vault::mutate_vault(app(), removal));
    ASSERT_TRUE(refresh_app_settings(app()));
    // The value is true again, as before the unlock, but now it is known, because an open vault
    // was read and held no document.
    EXPECT_EQ(known_allow_auto_updates(app()), true);

    // The user's own save is a choice too.
    reset_app_settings(app());
    // No refresh happens between the reset and this save, so saving alone is enough to make the
    // choice known.
    ASSERT_TRUE(save_app_settings(app(), without_auto_updates()));
    EXPECT_EQ(known_allow_auto_updates(app()), false);
}

TEST_F(AppSettingsStorageTest, AFailedRefreshKeepsTheDocumentAndTheme) {
    AppSettings mine;
    mine.theme.mode = ThemeMode::Fixed;
    mine.theme.fixed_theme_name = "Gruvbox Dark";
    install_app_settings(app(), mine);
    apply_theme_settings_for_appearance(app(), ui::Appearance::light);
    const auto theme_before = app().global<theme::AppTheme>().theme;

    // Both texts are valid JSON that AppSettings refuses: a font size given as a string, and a
    // null theme. The error has to be found before anything is installed.
    for (const char* stored : {R"({"terminal": {"fontSize": "14"}})", R"({"theme": null})"}) {
        store(vault::VaultItemKind::UserPreferences, *json::parse(stored));
        EXPECT_FALSE(refresh_app_settings(app())) << stored;
        EXPECT_EQ(current_settings(app()), mine) << stored;
        EXPECT_EQ(app().global<theme::AppTheme>().theme, theme_before) << stored;
    }

    // A font that does not load stops the refresh as well.
    store(vault::VaultItemKind::UserPreferences, *json::parse(R"({"terminal": {"fontFamily": "Hack Nerd Font"}})"));
    // Hiding a single face is enough to make the whole family fail to load. The document itself is
    // valid this time, so the refresh gets past reading and stops at the fonts.
    assets_->hidden.insert("fonts/hack/HackNerdFont-Bold.ttf");
    auto refused = refresh_app_settings(app());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().chain_text().find("bundled font not found"), std::string::npos);
    // Still the old document, which shows that the fonts are loaded before the new one is
    // installed.
    EXPECT_EQ(current_settings(app()), mine);
}

TEST_F(AppSettingsStorageTest, ThemeChoice) {
    struct Case {
        ThemeMode mode;
        std::string fixed, light, dark;
        ui::Appearance appearance;
        std::string expected;
    };
    // In system mode the appearance picks the light or the dark name, and an unknown name falls
    // back to the default of that same slot. Names are case-sensitive, so "nord dark" gives
    // "Quorvane Dark". In fixed mode the appearance is ignored, and an unknown name falls back to
    // "Quorvane Dark" even in light appearance. The blank names in the last row do no harm because
    // fixed mode does not use them.
    for (const Case& c : std::vector<Case>{
             {ThemeMode::System, "Dracula", "Nord Light", "Nord Dark", ui::Appearance::light, "Nord Light"},
             {ThemeMode::System, "Dracula", "Nord Light", "Nord Dark", ui::Appearance::dark, "Nord Dark"},
             {ThemeMode::System, "Dracula", "No Such Theme", "Nord Dark", ui::Appearance::light, "Quorvane Light"},
             {ThemeMode::System, "Dracula", "Nord Light", "nord dark", ui::Appearance::dark, "Quorvane Dark"},
             {ThemeMode::Fixed, "Dracula", "Nord Light", "Nord Dark", ui::Appearance::light, "Dracula"},
             {ThemeMode::Fixed, "Dracula", "Nord Light", "Nord Dark", ui::Appearance::dark, "Dracula"},
             {ThemeMode::Fixed, "Nope", "Nord Light", "Nord Dark", ui::Appearance::light, "Quorvane Dark"},
             {ThemeMode::Fixed, "Rosé Pine Dawn", "", "", ui::Appearance::dark, "Rosé Pine Dawn"},
         }) {
        AppSettings settings;
        settings.theme = {c.mode, c.fixed, c.light, c.dark};
        install_app_settings(app(), settings);
        // The appearance is passed in directly, so the platform's own setting plays no part in
        // these cases.
        apply_theme_settings_for_appearance(app(), c.appearance);
        EXPECT_EQ(theme_name(), c.expected) << c.fixed << "/" << c.light << "/" << c.dark;
    }
    // A fallback is the very default theme document.
    install_app_settings(app(), fixed_theme("Nope"));
    apply_theme_settings_for_appearance(app(), ui::Appearance::light);
    // Compares the whole theme, where the table above compares only names.
    EXPECT_EQ(theme::app_theme(app()), theme::Theme::default_dark());
}

TEST_F(AppSettingsStorageTest, SaveStoresAndInstallsTheNormalisedDocument) {
    platform_->set_appearance(ui::Appearance::dark);
    AppSettings settings;
    settings.terminal.font_size = 40;
    // The blank fixed and light names must be replaced by their defaults, while "Tokyo Night" is
    // the one in effect, as the mode follows the dark appearance.
    settings.theme = {ThemeMode::System, "  ", "", "Tokyo Night"};
    settings.terminal.font_family = "VictorMono Nerd Font";
    // Opening the vault may already have asked for syncs, so only the increase is checked.
    const int flushes_before = flushes_;
    ASSERT_TRUE(save_app_settings(app(), settings));

    EXPECT_EQ(current_settings(app()).terminal.font_size, 32);
    EXPECT_EQ(current_settings(app()).theme.fixed_theme_name, "Quorvane Dark");
    EXPECT_EQ(current_settings(app()).theme.light_theme_name, "Quorvane Light");
    EXPECT_EQ(theme_name(), "Tokyo Night");
    EXPECT_TRUE(platform_->text_system().has_family("VictorMono Nerd Font"));
    // One save queues one item, however many fields it changed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
    EXPECT_GT(flushes_, flushes_before) << "a sync pass was asked for";

    // What was stored reads back as what was installed, on a fresh start over the same database.
    const AppSettings installed = current_settings(app());
    // The new application has nothing of the old one in memory, so the values compared below must
    // come from the database.
    reopen_app();
    auto refreshed = refresh_app_settings(app());
    ASSERT_TRUE(refreshed) << refreshed.error().chain_text();
    EXPECT_EQ(*refreshed, installed);
}

TEST_F(AppSettingsStorageTest, AFailedSaveKeepsTheDocumentAndTheme) {
    platform_->set_appearance(ui::Appearance::dark);
    const AppSettings before = current_settings(app());
    const auto theme_before = app().global<theme::AppTheme>().theme;
    AppSettings wanted;
    wanted.theme = {ThemeMode::Fixed, "Dracula", "", ""};

    // The vault write fails in the database.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The document is valid and its fonts load, so the save gets as far as the insert that the
    // trigger aborts. Installing has to come after storing, or the two checks on the old state
    // would fail.
    auto failed = save_app_settings(app(), wanted);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().chain_text().find("disk full"), std::string::npos) << failed.error().chain_text();
    EXPECT_EQ(current_settings(app()), before);
    EXPECT_EQ(app().global<theme::AppTheme>().theme, theme_before);
    // With the trigger gone, the next failure can only come from the font, and the empty table is
    // not the trigger's doing.
    ASSERT_TRUE(exec("DROP TRIGGER refuse_items"));

    // A font that does not load: nothing reaches the vault.
    wanted.appearance.app_font_family = "SpaceMono Nerd Font Mono";
    assets_->hidden.insert("fonts/space/SpaceMonoNerdFontMono-Regular.ttf");
    EXPECT_FALSE(save_app_settings(app(), wanted));
    EXPECT_EQ(stored_rows(), 0);
    // The outbox is empty after both failures, so the aborted vault write left no half-made change
    // to be synced.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
    EXPECT_EQ(current_settings(app()), before);
    EXPECT_EQ(app().global<theme::AppTheme>().theme, theme_before);
}

TEST_F(AppSettingsStorageTest, ResetInstallsTheDefaultsEvenWhenAFontFails) {
    platform_->set_appearance(ui::Appearance::light);
    AppSettings mine = fixed_theme("Dracula");
    // So that neither default font is loaded yet.
    mine.appearance.app_font_family = "Hack Nerd Font";
    mine.terminal.font_family = "Hack Nerd Font";
    // The save loads only the chosen family and puts Dracula in effect, which gives the reset
    // something to undo.
    ASSERT_TRUE(save_app_settings(app(), mine));
    ASSERT_EQ(theme_name(), "Dracula");

    // Makes the interface font of the defaults fail. It is loaded ahead of the terminal font,
    // which is why the latter is still missing at the end.
    assets_->hidden.insert("fonts/inter/Inter-Medium.ttf");
    vault::reset_app_settings(app());  // the path locking all accounts takes
    // The failed font must not keep a locked user's settings or theme in place, so both return to
    // the defaults regardless.
    EXPECT_EQ(current_settings(app()), AppSettings{});
    EXPECT_EQ(theme_name(), "Quorvane Light");
    EXPECT_FALSE(platform_->text_system().has_family("SauceCodePro Nerd Font Mono"))
        << "the fonts after the failing one are skipped";
}

}  // namespace
}  // namespace quorvane::services::app_settings
