#include "quorvane/startup/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "quorvane/services/avatar_cache/avatar_cache.hpp"
#include "quorvane/services/device_privacy/clipboard.hpp"
#include "quorvane/services/device_privacy/lock_watcher.hpp"
#include "quorvane/services/device_privacy/settings.hpp"
#include "quorvane/services/device_privacy/state.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/fonts/fonts.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/hooks.hpp"
#include "quorvane/services/vault/sync/profile.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/db/migrations.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_testing/file_permissions.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "test_support.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "watched_assets.hpp"

namespace quorvane::startup {
namespace {

namespace router = ui_primitives::router;

// A fresh data and state directory, the server address pointed at a closed loopback port (the updater's first
// check fails at once), and the program's own assets, watched.
class StartupTest : public ::testing::Test {
protected:
    StartupTest() { ui::testing::ensure_gui_application(); }

    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-startup-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
        data_.emplace("XDG_DATA_HOME", (dir_->path() / "data").string());
        state_.emplace("XDG_STATE_HOME", (dir_->path() / "state").string());
        assets_ = &testing::watch_assets(platform_);
    }

    ui::App& app() { return test_.app(); }

    std::optional<quorvane_testing::TempDir> dir_;
    std::optional<quorvane_testing::ScopedEnv> data_;
    std::optional<quorvane_testing::ScopedEnv> state_;
    quorvane_testing::ScopedEnv api_{kApiBaseVariable, "http://127.0.0.1:9"};
    ui::TestPlatform platform_;  // outlives the application, whose window list refers to it
    ui::TestApp test_;
    testing::WatchedAssets* assets_ = nullptr;
};

TEST_F(StartupTest, WithoutTheSymbolFontStartUpStopsBeforeAnyWindow) {
    assets_->hidden.insert("fonts/symbols/SymbolsNerdFontMono-Regular.ttf");
    auto started = start(app(), platform_);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().reason, "failed to load initial fonts");
    EXPECT_NE(started.error().error.find("fonts/symbols/SymbolsNerdFontMono-Regular.ttf"), std::string::npos)
        << started.error().error;
    EXPECT_EQ(platform_.last_window(), nullptr);
    // The steps before it ran.
    EXPECT_TRUE(app().has_global<shared::http_client::HttpClientHandle>());
    EXPECT_TRUE(app().has_global<shared::db::AppDatabase>());
}

TEST_F(StartupTest, AnUnusableDataDirectoryIsADatabaseFailure) {
    std::ofstream(dir_->path() / "data") << "a file where the directory should be";
    auto started = start(app(), platform_);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().reason, "database initialization");
    EXPECT_EQ(platform_.last_window(), nullptr);
}

// A database file the program cannot use stops the start with the whole chain of the failure, the file and
// SQLite's reason, and the file stays as it was (bytes and mode), for the user to recover it; the same when the
// database was opened ahead, on its own thread, as the program opens it.
TEST_F(StartupTest, AnUnusableDatabaseFileStopsTheStartNamingTheFileAndItsReasonAndIsLeftAsItWas) {
    namespace fs = std::filesystem;
    // A real database, migrated, as an earlier start leaves it.
    std::string real_database;
    {
        auto other = quorvane_testing::TempDir::create("quorvane-startup-db-");
        ASSERT_TRUE(other);
        auto opened = shared::db::open_app_database(other->path());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        *opened = {};  // closed: the write-ahead log is folded into the file
        real_database = quorvane_testing::read_file(other->path() / "app.sqlite");
        ASSERT_FALSE(real_database.empty());
    }
    std::string garbage;
    while (garbage.size() < 8192) garbage += "these bytes were never a database\n";

    struct Case {
        const char* name;
        std::string bytes;
        fs::perms mode;
        const char* failure;  // after "database initialization: <step> <file>: "
        const char* step;
    };
    const Case cases[] = {
        {"corrupt", garbage, fs::perms::owner_read | fs::perms::owner_write, "file is not a database", "configure"},
        {"read-only", real_database, fs::perms::owner_read, "attempt to write a readonly database", "open"},
    };
    const fs::path directory = dir_->path() / "data" / "com.brackmoor.quorvane";
    const fs::path file = directory / "app.sqlite";
    for (const Case& c : cases) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", opened ahead" : ", opened in line"));
            fs::remove_all(directory);
            quorvane_testing::write_file(file, c.bytes);
            fs::permissions(directory, fs::perms::owner_all);
            fs::permissions(file, c.mode);

            ui::TestPlatform platform;
            ui::TestApp test;
            std::expected<std::shared_ptr<ui::Window>, StartupFailure> started;
            {
                // As root the permission bits would not hold (the thread opening ahead inherits the caller's rights).
                quorvane_testing::OwnPermissionsOnly as_owner;
                started =
                    ahead ? start(test.app(), platform, EarlyStart::begin(directory)) : start(test.app(), platform);
            }
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error().reason, "database initialization");
            EXPECT_EQ(started.error().message(),
                      std::string("database initialization: ") + c.step + " " + file.string() + ": " + c.failure);
            EXPECT_FALSE(test.app().has_global<shared::db::AppDatabase>());
            EXPECT_EQ(platform.last_window(), nullptr);
            EXPECT_TRUE(quorvane_testing::read_file(file) == c.bytes) << "the file's bytes are kept";
            EXPECT_EQ(fs::status(file).permissions(), c.mode);
        }
    }
}

// The database the program opens ahead, while the toolkit starts, is the one the start installs: migrated, and not
// opened a second time where the sequence would open it (here another directory, to tell the two apart).
TEST_F(StartupTest, TheDatabaseOpenedAheadIsTheOneInstalled) {
    const std::filesystem::path ahead = dir_->path() / "ahead";
    auto started = start(app(), platform_, EarlyStart::begin(ahead));
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(app().has_global<shared::db::AppDatabase>());
    EXPECT_TRUE(std::filesystem::exists(ahead / "app.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(dir_->path() / "data" / "com.brackmoor.quorvane" / "app.sqlite"));
    auto guard = shared::db::db_conn(app());
    auto applied = shared::db::applied_migrations(guard.get());
    ASSERT_TRUE(applied) << applied.error().chain_text();
    EXPECT_FALSE(applied->empty());
}

// Taken once: a second take finds nothing, and a start given nothing opens the database itself.
TEST_F(StartupTest, AnEarlyStartGivesItsDatabaseOnce) {
    EarlyStart nothing;
    EXPECT_FALSE(nothing.take_database());
    EarlyStart early = EarlyStart::begin(dir_->path() / "ahead");
    auto first = early.take_database();
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first) << first->error().chain_text();
    EXPECT_FALSE(early.take_database());
}

TEST_F(StartupTest, OpensTheWindowOnTheSignInRouteWithEveryHandlerAndKey) {
    platform_.set_appearance(ui::Appearance::dark);
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    ui::Window& window = **started;
    ASSERT_NE(platform_.last_window(), nullptr);
    EXPECT_EQ(platform_.last_window()->title(), "Quorvane");
    EXPECT_EQ(window.viewport_size(), (ui::Size<float>{800, 630}));
    EXPECT_TRUE(window.is_active());
    EXPECT_EQ(theme::app_theme(app()).name, "Quorvane Dark");
    EXPECT_TRUE(std::filesystem::exists(dir_->path() / "data" / "com.brackmoor.quorvane" / "app.sqlite"));

    const auto& route_router = router::RouterExt::router<screens::app::AppRoute>(app()).entity().read(app());
    EXPECT_EQ(route_router.current_route(), screens::app::AppRoute::AuthShell);
    EXPECT_EQ(route_router.default_transition(), std::optional<ui::Duration>(std::chrono::milliseconds(200)));
    EXPECT_TRUE(window.bounds_for_id("auth-shell").has_value());

    // Every action of the application has a handler, and the key map and menus exist.
    for (const std::string_view name : {"auto_update::CheckForUpdates", "app::OpenSettings", "app::LockAccount",
                                        "app::CloseTab", "app::NextTab", "app::PrevTab", "app::OpenThemeSelector",
                                        "app::OpenLocalTerminal", "app::OpenHostsCmdk", "app::OpenSnippetsCmdk"}) {
        auto action = ui::build_action(name);
        ASSERT_TRUE(action) << name;
        EXPECT_TRUE(ui::dispatch_app_action(app(), **action)) << name;
    }
    EXPECT_GT(ui::keymap(app()).size(), 0u);
    EXPECT_EQ(app().global<services::keymap::ApplicationMenus>().menus.size(), 2u);
}

TEST_F(StartupTest, ToastsAndSecretsReachTheWindowAndThePlatformClipboard) {
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();

    services::toasts::AppToast toast;
    toast.title = "Known hosts imported";
    toast.kind = services::toasts::ToastKind::Success;
    EXPECT_TRUE(services::toasts::push_toast(app(), toast));
    EXPECT_EQ(app().global<ui_primitives::toast::ToastLayerHandle>().layer.read(app()).entries.size(), 1u);

    services::device_privacy::copy_sensitive_text(app(), "hunter2");
    EXPECT_EQ(platform_.read_from_clipboard(), (ui::ClipboardItem{"hunter2", true}));
}

// The clipboard delay chosen on the privacy page reaches the platform's clipboard from the stored row the start
// reads: a copied secret stays there until the delay is over, and is cleared then only while the clipboard still
// holds it; "Off" never clears.
TEST_F(StartupTest, ACopiedSecretLeavesThePlatformClipboardOnceTheStoredDelayIsOver) {
    namespace privacy = services::device_privacy;
    ASSERT_TRUE(shared::db::initialize_app_database(app()));
    privacy::DevicePrivacySettings chosen;
    chosen.clipboard_clear_seconds = 10;
    ASSERT_TRUE(privacy::save_device_settings(app(), chosen));
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    ASSERT_EQ(app().global<privacy::DevicePrivacyState>().device.clipboard_clear_seconds, 10u) << "read at the start";

    struct Case {
        const char* name;
        std::optional<std::uint32_t> delay;           // none: "Off"; the first keeps the one read at the start
        std::optional<std::string> copied_meanwhile;  // what the user copies while the secret waits
        std::uint32_t waited;                         // seconds until the last look
        std::string kept;                             // the clipboard a second before then
        std::string left;                             // and then
    };
    const Case cases[] = {
        {"the stored 10 seconds", 10, std::nullopt, 10, "hunter2", ""},
        {"2 minutes", 120, std::nullopt, 120, "hunter2", ""},
        {"a copy of the user's since", 10, "my own note", 10, "my own note", "my own note"},
        {"Off", std::nullopt, std::nullopt, 600, "hunter2", "hunter2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        privacy::DevicePrivacySettings settings = app().global<privacy::DevicePrivacyState>().device;
        if (settings.clipboard_clear_seconds != c.delay) {
            settings.clipboard_clear_seconds = c.delay;
            ASSERT_TRUE(privacy::save_device_settings(app(), settings));
        }
        privacy::copy_sensitive_text(app(), "hunter2");
        EXPECT_EQ(platform_.read_from_clipboard(), (ui::ClipboardItem{"hunter2", true}));
        if (c.copied_meanwhile) {
            test_.advance_clock(std::chrono::seconds(1));
            platform_.write_to_clipboard(ui::ClipboardItem{*c.copied_meanwhile, false});
            test_.advance_clock(std::chrono::seconds(c.waited - 2));
        } else {
            test_.advance_clock(std::chrono::seconds(c.waited - 1));
        }
        EXPECT_EQ(platform_.read_from_clipboard().value_or(ui::ClipboardItem{}).text, c.kept);
        test_.advance_clock(std::chrono::seconds(1));
        EXPECT_EQ(platform_.read_from_clipboard().value_or(ui::ClipboardItem{}).text, c.left);
    }
}

TEST_F(StartupTest, TheRootViewSizesTheInterfaceAndItsFrameStartsResizes) {
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    ui::Window& window = **started;
    ui::TestWindow& surface = *platform_.last_window();
    EXPECT_EQ(window.rem_size(), 16);
    EXPECT_TRUE(window.bounds_for_id("window-close").has_value());  // the window buttons, top left
    const ui::Bounds close = *window.bounds_for_id("window-close");
    EXPECT_LE(close.origin.x + close.size.width, components::ui::kWindowButtonsWidth) << "inside the title bars' gap";

    app().update_global<services::app_settings::AppSettingsState>([](services::app_settings::AppSettingsState& s) {
        s.settings.appearance.app_font_size = services::app_settings::AppFontSizePreset::Large;
    });
    window.refresh();
    window.draw(app());
    EXPECT_EQ(window.rem_size(), 18);

    // No compositor on the test platform: no shadow margin, but the resize zones of the frame.
    EXPECT_EQ(window.client_inset(), ui::Edges<float>::all(0));
    surface.simulate_click({400, 625});
    surface.simulate_click({3, 300});
    surface.simulate_click({400, 300});
    EXPECT_EQ(surface.system_requests(), (std::vector<std::string>{"resize:bottom", "resize:left"}));
    // Maximised, every side is tiled: no zones.
    surface.toggle_maximized();
    window.refresh();
    window.draw(app());
    surface.simulate_click({400, 625});
    EXPECT_EQ(surface.system_requests().size(), 2u);
}

// Every global a service reads, by the name its sources give the type: installed by the start-up itself (checked
// against the real start), or named with the reason it comes later. A global nobody installs leaves its service on
// a silent fallback (a preference ignored, a hook never called), so a name read in the services' sources that this
// table does not place fails here until it is placed.
TEST_F(StartupTest, EveryGlobalTheServicesReadIsInstalledByTheStartOrComesLaterForAReason) {
    namespace svc = services;
    using Check = std::function<bool(ui::App&)>;
    const std::string unlock = "an unlocked account's: installed when an account is unlocked";
    struct Entry {
        Check installed;    // read in the started program
        std::string later;  // or why the start does not install it
    };
    const std::map<std::string, Entry> table = {
        {"HttpClientHandle", {[](ui::App& a) { return a.has_global<shared::http_client::HttpClientHandle>(); }, {}}},
        {"AppDatabase", {[](ui::App& a) { return a.has_global<shared::db::AppDatabase>(); }, {}}},
        {"FontRegistryState", {[](ui::App& a) { return a.has_global<svc::fonts::FontRegistryState>(); }, {}}},
        {"AppSettingsState", {[](ui::App& a) { return a.has_global<svc::app_settings::AppSettingsState>(); }, {}}},
        {"AppSettingsApplier", {[](ui::App& a) { return a.has_global<svc::vault::AppSettingsApplier>(); }, {}}},
        {"DevicePrivacyState",
         {[](ui::App& a) { return a.has_global<svc::device_privacy::DevicePrivacyState>(); }, {}}},
        {"PrivacyLockWatcher",
         {[](ui::App& a) { return a.has_global<svc::device_privacy::PrivacyLockWatcher>(); }, {}}},
        {"ClipboardAccess", {[](ui::App& a) { return a.has_global<svc::device_privacy::ClipboardAccess>(); }, {}}},
        {"KeybindingService", {[](ui::App& a) { return a.has_global<svc::keybindings::KeybindingService>(); }, {}}},
        {"FigAutocompleteService",
         {[](ui::App& a) { return a.has_global<svc::fig_autocomplete::FigAutocompleteService>(); }, {}}},
        {"AutoUpdaterGlobal", {[](ui::App& a) { return a.has_global<svc::auto_update::AutoUpdaterGlobal>(); }, {}}},
        {"AutoUpdatePreference",
         {[](ui::App& a) { return a.has_global<svc::auto_update::AutoUpdatePreference>(); }, {}}},
        {"AvatarCacheHook", {[](ui::App& a) { return a.has_global<svc::vault::sync::AvatarCacheHook>(); }, {}}},
        {"Windows", {[](ui::App& a) { return a.has_global<ui::Windows>(); }, {}}},
        {"SessionViewHooks", {[](ui::App& a) { return a.has_global<svc::session::SessionViewHooks>(); }, {}}},
        {"ToastLayer", {[](ui::App& a) { return a.has_global<svc::toasts::ToastLayer>(); }, {}}},
        {"RunningBundle", {{}, "only a program run from an installed bundle has one; a build tree has none"}},
        {"AuthState", {{}, unlock}},
        {"UnlockedSessions", {{}, unlock}},
        {"Vault", {{}, unlock}},
        {"VaultItems", {{}, unlock}},
        {"VaultConflicts", {{}, unlock}},
        {"SyncStatus", {{}, unlock}},
        {"FlushVaultHook", {{}, unlock}},
        {"SyncRetry", {{}, "a sync pass that ended with changes still queued"}},
        {"SseSubscription", {{}, "the server-event stream of an unlocked account"}},
    };

    // The globals the services' sources read: `try_global<T>`, `has_global<T>`, `global<T>`, `update_global<T>`.
    const std::regex read(R"((?:try_global|has_global|update_global|[.>]global)<\s*([\w:]+)\s*>)");
    std::map<std::string, std::string> read_by;  // type name -> a file reading it
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUORVANE_TEST_SERVICES_DIR)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
        const std::string text = quorvane_testing::read_file(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it) {
            std::string name = (*it)[1].str();
            if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
            read_by.emplace(name, entry.path().filename().string());
        }
    }

    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    for (const auto& [name, file] : read_by) {
        const auto placed = table.find(name);
        if (placed == table.end()) {
            ADD_FAILURE() << name << " is read in " << file
                          << " but the start-up neither installs it nor is it known to come later";
        } else if (placed->second.installed) {
            EXPECT_TRUE(placed->second.installed(app())) << name << " (read in " << file << ") after the start";
        }
    }
    for (const auto& [name, entry] : table) {
        EXPECT_TRUE(read_by.contains(name)) << name << " is no longer read by any service: drop it from the table";
    }
}

// "Allow Auto Updates" off: the hourly check does not run; on again: the next cycle checks.
TEST_F(StartupTest, TheHourlyUpdateCheckFollowsAllowAutoUpdates) {
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    namespace update = services::auto_update;
    const ui::Entity<update::AutoUpdater> updater = app().global<update::AutoUpdaterGlobal>().entity;
    int checks = 0;
    ui::Subscription counting = app().observe(updater, [&checks](const ui::Entity<update::AutoUpdater>& e, ui::App& a) {
        if (e.read(a).status.kind == update::AutoUpdateStatus::Kind::Checking) ++checks;
    });

    struct Case {
        bool allowed;
        int checks_in_the_hour;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.allowed ? "allowed" : "not allowed");
        app().update_global<services::app_settings::AppSettingsState>(
            [&c](services::app_settings::AppSettingsState& state) {
                // As an unlock leaves it: the choice read from the open vault.
                state.from_vault = true;
                state.settings.allow_auto_updates = c.allowed;
            });
        test_.run_until_parked();
        const int before = checks;
        test_.advance_clock(update::kPollInterval);
        test_.run_until_parked();
        EXPECT_EQ(checks - before, c.checks_in_the_hour);
    }
}

// An account's avatar that changes reaches the cache on disk: the old picture's file goes.
TEST_F(StartupTest, AChangedAvatarReachesTheCacheOnDisk) {
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    auto directory = services::avatar_cache::avatar_cache_dir();
    ASSERT_TRUE(directory) << directory.error().chain_text();
    const std::filesystem::path old_picture = *directory / services::avatar_cache::avatar_filename("old.png");
    quorvane_testing::write_file(old_picture, "picture");
    services::vault::sync::handle_avatar_url_change(app(), std::string("old.png"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(old_picture));
}

TEST_F(StartupTest, ALightDesktopGetsTheLightTheme) {
    platform_.set_appearance(ui::Appearance::light);
    auto started = start(app(), platform_);
    ASSERT_TRUE(started) << started.error().message();
    test_.run_until_parked();
    EXPECT_EQ(theme::app_theme(app()).name, "Quorvane Light");
}

}  // namespace
}  // namespace quorvane::startup
