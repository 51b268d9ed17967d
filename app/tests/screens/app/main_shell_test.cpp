// The main shell in a window of the test platform on the manual clock, under the application's router: its globals
// and lifetime, the settings overlay's fade and focus, the title bar's update button against an updater entity,
// the account rows and the sync indicator's states.

#include "quorvane/screens/app/main_shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace quorvane::screens::app {
namespace {

using namespace std::chrono_literals;
namespace router = ui_primitives::router;
namespace session = services::session;
using services::auto_update::AutoUpdateAction;
using services::auto_update::AutoUpdater;
using services::auto_update::AutoUpdaterGlobal;
using services::auto_update::AutoUpdateStatus;
using services::vault::SyncStatus;

// What the authentication route shows here: nothing, the tests only leave the shell for it.
struct SignedOut {
    ui::AnyElement render(ui::Window&, ui::Context<SignedOut>&) { return ui::AnyElement(ui::div()); }
};

class MainShellTest : public ::testing::Test, public ::ui::testing::WindowHarness {
protected:
    void SetUp() override {
        platform_.set_asset_source(std::make_unique<shared::assets::Assets>());
        ui::install_windows(app(), platform_);
        services::app_settings::install_default_app_settings(app());
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::default_dark())});
        ui_primitives::tooltip::init_overlay(app());
        ui_primitives::toast::init_toasts(app());
        router_ = app().make_entity<router::Router<AppRoute>>(
            [](auto&) { return router::Router<AppRoute>(AppRoute::AuthShell); });
        router::install_global_router(*router_, app());
        router_->update(app(), [](router::Router<AppRoute>& r, auto&) {
            r.register_view<SignedOut>(AppRoute::AuthShell, [](auto&) { return SignedOut{}; });
            register_main_shell_route(r);
        });
        install_session_view_hooks(app());
        register_main_shell_actions(app());
    }

    // Opens the window on the router and enters the main shell's route.
    void show(bool with_updater_first = false) {
        if (with_updater_first) install_updater();
        ui::WindowOptions options;
        options.bounds.size = {900, 600};
        options.client_side_decorations = false;
        window_ptr_ = ui::open_window(app(), options,
                                      [r = *router_](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(r)); });
        enter_shell();
    }
    void enter_shell() {
        router::RouterExt::router<AppRoute>(app()).navigate_with_transition(
            AppRoute::MainShell, router::NavigationKind::Replace, router::RouteTransition::none(), app());
        frames(2);
    }
    void install_updater() {
        updater_ =
            app().make_entity<AutoUpdater>([](auto&) { return AutoUpdater(services::auto_update::UpdaterSettings{}); });
        app().set_global(AutoUpdaterGlobal{*updater_});
    }
    void set_updater(AutoUpdateStatus status, bool user_initiated = false) {
        updater_->update(app(), [&](AutoUpdater& u, ui::Context<AutoUpdater>& cx) {
            u.status = status;
            u.user_initiated = user_initiated;
            cx.notify();
        });
        frames();
    }

    // Opens the settings and lets the fade-in end.
    void open_settings() {
        set_settings_visible(app(), true);
        frames();
        advance(300ms);
    }

    ui::Entity<MainShell> shell() { return app().global<MainShellHandle>().shell; }
    ui::Window& window() { return *window_ptr_; }
    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            test_.run_until_parked();
            window_ptr_->draw_if_dirty(app());
            test_.run_until_parked();
        }
    }
    void advance(ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }
    bool drawn(const char* id) { return window_ptr_->bounds_for_id(ui::ElementId(id)).has_value(); }
    // The automation entry of the element with the id, if drawn.
    std::optional<ui::AutomationEntry> entry(const char* id) {
        for (const ui::AutomationEntry& e : window_ptr_->automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back() == ui::ElementId(id)) return e;
        }
        return std::nullopt;
    }
    float opacity() { return shell().read(app()).shown_overlay_opacity(); }

    std::optional<ui::Entity<router::Router<AppRoute>>> router_;
    std::optional<ui::Entity<AutoUpdater>> updater_;
    std::shared_ptr<ui::Window> window_ptr_;
};

// ---- Construction, globals and lifetime.

TEST_F(MainShellTest, TheShellInstallsItsGlobalsAndTheFixedVaultTab) {
    show();
    const ui::Entity<MainShell> s = shell();
    const MainShell& built = s.read(app());
    EXPECT_EQ(app().global<ui_primitives::cmdk::CmdkGlobal>().cmdk.entity_id(), built.cmdk().entity_id());
    EXPECT_EQ(app().global<components::tabs::TabManagerGlobal>().entity.entity_id(), built.tab_manager().entity_id());
    const components::tabs::TabManager& tabs = built.tab_manager().read(app());
    ASSERT_EQ(tabs.tabs().size(), 1u);
    EXPECT_EQ(*tabs.tabs()[0].title, "Vault");
    EXPECT_EQ(tabs.tabs()[0].icon, components::tabs::TabIcon::named("vault"));
    EXPECT_EQ(tabs.tabs()[0].id, 0u);
    EXPECT_EQ(tabs.fixed(), 1u);
    EXPECT_EQ(tabs.next_id(), 1u);
    EXPECT_EQ(tabs.tabs()[0].view.entity_id(), built.vault_view().entity_id());
    EXPECT_FALSE(built.observes_updater()) << "no updater global: nothing to observe";
    EXPECT_TRUE(drawn("vault-view"));
    EXPECT_TRUE(drawn(kAccountButtonId));
}

TEST_F(MainShellTest, AfterLockAllTheShellIsFreedAndTheNextShellsOpenersAct) {
    show();
    const ui::WeakEntity<MainShell> first = shell().downgrade();
    const ui::WeakEntity<SettingsView> first_settings = shell().read(app()).settings_view().downgrade();

    session::lock_all(app());
    frames(2);
    EXPECT_FALSE(app().has_global<MainShellHandle>());
    EXPECT_FALSE(first.upgrade()) << "the handle was the shell's only strong reference besides the router's view";
    EXPECT_FALSE(first_settings.upgrade());
    // Without a shell the settings openers do nothing.
    set_settings_visible(app(), true);
    ui::dispatch_app_action(app(), services::keybindings::OpenSettings{});
    frames();

    enter_shell();
    const ui::Entity<MainShell> second = shell();
    EXPECT_EQ(app().global<ui_primitives::cmdk::CmdkGlobal>().cmdk.entity_id(), second.read(app()).cmdk().entity_id());
    EXPECT_EQ(components::tabs::TabExt::tab_manager(app()).entity().entity_id(),
              second.read(app()).tab_manager().entity_id());
    ui::dispatch_app_action(app(), services::keybindings::OpenSettings{});
    frames();
    EXPECT_TRUE(second.read(app()).settings_visible());
}

TEST_F(MainShellTest, AnAccountSwitchClosesTheTerminalTabsAndHidesTheSettings) {
    show();
    components::tabs::TabManagerHandle tabs = components::tabs::TabExt::tab_manager(app());
    auto other = app().make_entity<VaultView>([](ui::Context<VaultView>& c) { return VaultView(c); });
    tabs.open(components::tabs::shared_string("shell"), components::tabs::TabIcon::named("terminal"),
              ui::AnyView(other), app());
    set_settings_visible(app(), true);
    frames();
    session::reset_main_shell(app());
    frames();
    EXPECT_EQ(tabs.entity().read(app()).tabs().size(), 1u);
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

// ---- The settings overlay.

TEST_F(MainShellTest, TheMainContentLeavesTheTreeBetween149And151MsOfAFadeIn) {
    show();
    EXPECT_FALSE(drawn(kSettingsOverlayId)) << "hidden: no overlay element";
    set_settings_visible(app(), true);
    frames();  // the fade starts at this frame, from nothing
    EXPECT_FALSE(drawn(kSettingsOverlayId));
    advance(1ms);
    EXPECT_TRUE(drawn(kSettingsOverlayId));
    advance(148ms);
    EXPECT_TRUE(drawn(kAccountButtonId));
    EXPECT_TRUE(drawn(kSettingsOverlayId)) << "both layers during the fade";
    advance(2ms);
    EXPECT_FALSE(drawn(kAccountButtonId));
    EXPECT_FALSE(drawn("vault-view"));
    EXPECT_TRUE(drawn("settings-view"));
    advance(100ms);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
}

TEST_F(MainShellTest, AReversalGoesOnFromTheShownValue) {
    show();
    set_settings_visible(app(), true);
    frames();
    advance(100ms);
    const float shown = opacity();
    EXPECT_NEAR(shown, 1 - 1.0f / 32, 1e-3) << "half the time along ease-out quint";
    set_settings_visible(app(), false);
    frames();
    EXPECT_NEAR(opacity(), shown, 1e-4) << "the fade-out starts where the fade-in was";
    advance(20ms);
    // A fresh 200 ms run from the shown value: at a tenth of it, e = 1 - 0.9^5.
    EXPECT_NEAR(opacity(), shown * std::pow(0.9f, 5.0f), 1e-3);
    EXPECT_TRUE(drawn(kAccountButtonId));
    advance(200ms);
    EXPECT_FALSE(drawn(kSettingsOverlayId));
    EXPECT_FALSE(drawn("settings-view")) << "hidden: the settings view leaves the tree";
}

TEST_F(MainShellTest, OpeningWhileOpenKeepsTheSettingsStateAndRefocuses) {
    show();
    open_settings();
    const ui::Entity<SettingsView> settings = shell().read(app()).settings_view();
    EXPECT_TRUE(window().is_focused(settings.read(app()).focus_handle()));
    settings.update(app(), [](SettingsView& v, ui::Context<SettingsView>&) {
        v.active_page = 3;
        v.recording_command = "app.settings.open";
    });
    window().blur();
    set_settings_visible(app(), true);
    frames();
    EXPECT_EQ(settings.read(app()).active_page, 3u);
    EXPECT_EQ(settings.read(app()).recording_command, "app.settings.open");
    EXPECT_TRUE(window().is_focused(settings.read(app()).focus_handle()));

    // Closing and opening again starts from a fresh settings screen.
    set_settings_visible(app(), false);
    frames();
    EXPECT_FALSE(window().focused().has_value()) << "the focus inside the settings is cleared";
    set_settings_visible(app(), true);
    frames();
    EXPECT_EQ(settings.read(app()).active_page, 0u);
    EXPECT_FALSE(settings.read(app()).recording_command);
}

TEST_F(MainShellTest, ClosingLeavesAFocusOutsideTheSettingsAlone) {
    show();
    open_settings();
    ui::FocusHandle elsewhere;
    window().focus(elsewhere);
    set_settings_visible(app(), false);
    frames();
    ASSERT_TRUE(window().focused());
    EXPECT_EQ(window().focused()->id(), elsewhere.id());
}

TEST_F(MainShellTest, TheCloseButtonEndsARecordingAndHidesTheOverlay) {
    show();
    open_settings();
    const ui::Entity<SettingsView> settings = shell().read(app()).settings_view();
    settings.update(app(),
                    [](SettingsView& v, ui::Context<SettingsView>&) { v.recording_command = "app.account.lock"; });
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kSettingsCloseId))->center());
    frames();
    EXPECT_FALSE(settings.read(app()).recording_command);
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

TEST_F(MainShellTest, EscapeInTheSettingsClosesThem) {
    show();
    open_settings();
    surface().simulate_keystrokes("escape");
    frames();
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

// ---- The update button.

TEST_F(MainShellTest, UpdateButtonRows) {
    struct Case {
        AutoUpdateStatus status;
        bool user_initiated;
        std::optional<std::string> label;
        std::optional<std::string> icon;
        AutoUpdateAction action;
        std::optional<std::string> tooltip;
        bool disabled;
    };
    const std::vector<Case> cases = {
        {AutoUpdateStatus::idle(), false, std::nullopt, std::nullopt, AutoUpdateAction::None, std::nullopt, false},
        {AutoUpdateStatus::checking(), false, std::nullopt, std::nullopt, AutoUpdateAction::None, std::nullopt, false},
        {AutoUpdateStatus::checking(), true, "Checking for updates", std::nullopt, AutoUpdateAction::None, std::nullopt,
         true},
        {AutoUpdateStatus::available("1.2.3"), false, "Update available", "import", AutoUpdateAction::Install,
         "Update to version: 1.2.3", false},
        {AutoUpdateStatus::downloading("1.2.3"), false, "Downloading update", std::nullopt, AutoUpdateAction::None,
         "Update to version: 1.2.3", true},
        {AutoUpdateStatus::installing(""), false, "Installing update", std::nullopt, AutoUpdateAction::None,
         "Update to version: ", true},
        {AutoUpdateStatus::ready_to_restart("2.0.0"), false, "Restart to update", "import", AutoUpdateAction::Restart,
         "Update to version: 2.0.0", false},
        {AutoUpdateStatus::failed("network down"), false, "Update failed", "alert-triangle", AutoUpdateAction::Retry,
         std::nullopt, false},
    };
    show(true);
    EXPECT_TRUE(shell().read(app()).observes_updater());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.value_or("no button"));
        set_updater(c.status, c.user_initiated);
        const std::optional<UpdateButtonRow> row = update_button_row(updater_->read(app()));
        const std::optional<ui::AutomationEntry> button = entry(kUpdateButtonId);
        ASSERT_EQ(row.has_value(), c.label.has_value());
        ASSERT_EQ(button.has_value(), c.label.has_value()) << "the shell re-rendered on the updater's change";
        if (!row) continue;
        EXPECT_EQ(row->label, *c.label);
        EXPECT_EQ(row->icon, c.icon);
        EXPECT_EQ(row->action, c.action);
        EXPECT_EQ(row->tooltip, c.tooltip);
        EXPECT_EQ(row->disabled, c.disabled);
        EXPECT_EQ(button->text, *c.label);
        EXPECT_EQ(button->disabled, c.disabled);
    }
}

TEST_F(MainShellTest, ADisabledUpdateButtonIgnoresClicksAndNeverStartsAWindowMove) {
    show(true);
    set_updater(AutoUpdateStatus::downloading("1.2.3"));
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kUpdateButtonId))->center());
    frames();
    EXPECT_EQ(updater_->read(app()).status, AutoUpdateStatus::downloading("1.2.3"));
    EXPECT_TRUE(surface().system_requests().empty());
}

TEST_F(MainShellTest, UpdateFailedRetriesAsACheckTheUserStarted) {
    show(true);
    set_updater(AutoUpdateStatus::failed("boom"));
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kUpdateButtonId))->center());
    EXPECT_TRUE(updater_->read(app()).user_initiated);
    EXPECT_TRUE(surface().system_requests().empty());
}

// ---- The sync indicator.

TEST_F(MainShellTest, SyncIndicatorStates) {
    const theme::Theme& theme = theme::Theme::default_dark();
    struct Case {
        SyncStatus status;
        std::optional<std::string> icon;
        ui::Rgba colour;
        std::string tooltip;
    };
    const std::vector<Case> cases = {
        {{SyncStatus::Syncing{}}, std::nullopt, theme.palette.yellow, "Syncing vault..."},
        {{SyncStatus::Synced{}}, "shield-check", theme.palette.green, "Vault is currently synced"},
        {{SyncStatus::Conflicts{0}}, "alert-triangle", theme.palette.yellow, "0 vault conflicts need review"},
        {{SyncStatus::Conflicts{1}}, "alert-triangle", theme.palette.yellow, "1 vault conflict needs review"},
        {{SyncStatus::Conflicts{12}}, "alert-triangle", theme.palette.yellow, "12 vault conflicts need review"},
        {{SyncStatus::Unreachable{}}, "cloud-slash", theme.text_muted, "Can't reach sync server"},
        {{SyncStatus::Error{""}}, "alert-circle", theme.palette.red, ""},
        {{SyncStatus::Error{"disk full"}}, "alert-circle", theme.palette.red, "disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        const SyncIndicatorLook look = sync_indicator_look(c.status, theme);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.tooltip, c.tooltip);
    }
}

TEST_F(MainShellTest, TheIndicatorShowsTheVaultNameAndNothingWithoutItsGlobals) {
    show();
    EXPECT_FALSE(drawn(kSyncIndicatorId)) << "no status, no vault";
    app().set_global(SyncStatus{SyncStatus::Synced{}});
    frames();
    EXPECT_FALSE(drawn(kSyncIndicatorId)) << "no vault";
    app().set_global(services::vault::Vault{"Personal", {}, {}});
    shell().update(app(), [](MainShell&, ui::Context<MainShell>& cx) { cx.notify(); });
    frames();
    ASSERT_TRUE(entry(kSyncIndicatorId));
    EXPECT_EQ(entry(kSyncIndicatorId)->text, "Personal");
    app().update_global<SyncStatus>([](SyncStatus& s) { s.state = SyncStatus::Syncing{}; });
    frames();
    EXPECT_EQ(entry(kSyncIndicatorId)->text, "Personal") << "the label stays; only icon and tooltip change";
    (void)app().remove_global<SyncStatus>();
    app().update_global<services::vault::Vault>([](services::vault::Vault&) {});
    shell().update(app(), [](MainShell&, ui::Context<MainShell>& cx) { cx.notify(); });
    frames();
    EXPECT_FALSE(drawn(kSyncIndicatorId));
}

// ---- Account rows.

TEST(AccountRows, BadgeIconAndClickFollowTheAccountsState) {
    session::Account unlockable;
    session::Account full_sign_in;
    full_sign_in.remembered_access_state = session::RememberedAccessState::FullLoginRequired;
    struct Case {
        const session::Account* account;
        bool active;
        bool unlocked;
        std::string badge;
        std::optional<std::string> icon;
        AccountRowAction action;
    };
    const std::vector<Case> cases = {
        {&unlockable, true, true, "Active", "check", AccountRowAction::OpenDashboard},
        {&full_sign_in, true, true, "Active", "check", AccountRowAction::OpenDashboard},
        {&unlockable, false, true, "Unlocked", std::nullopt, AccountRowAction::Switch},
        {&unlockable, false, false, "Locked", "lock", AccountRowAction::Unlock},
        {&full_sign_in, false, false, "Locked", "lock", AccountRowAction::SignInAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badge);
        const AccountRowState state = account_row_state(*c.account, c.active, c.unlocked);
        EXPECT_EQ(state.badge, c.badge);
        EXPECT_EQ(state.trailing_icon, c.icon);
        EXPECT_EQ(state.action, c.action);
    }
}

}  // namespace
}  // namespace quorvane::screens::app
