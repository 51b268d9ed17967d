// The main shell in a window of the test platform on the manual clock, under the application's router: its globals
// and lifetime, the settings overlay's fade and focus, the title bar's update button against an updater entity,
// the account rows and the sync indicator's states.

#include "quorvane/screens/app/main_shell.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/screens/app/cmdk.hpp"
#include "quorvane/screens/app/root.hpp"
#include "quorvane/services/actions/handlers.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/shared/http_client/server_address.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/process_tree.hpp"
#include "terminal_ui/runtime/local_shell.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/app_input.hpp"
#include "vault_page_fixture.hpp"

namespace quorvane::screens::app {
namespace {

using namespace std::chrono_literals;
namespace router = ui_primitives::router;
namespace session = services::session;
using quorvane_core::Uuid;
using services::auto_update::AutoUpdateAction;
using services::auto_update::AutoUpdater;
using services::auto_update::AutoUpdaterGlobal;
using services::auto_update::AutoUpdateStatus;
using services::vault::SyncStatus;
namespace db = quorvane::shared::db;

// What the authentication route shows here: nothing, the tests only leave the shell for it.
struct SignedOut {
    // An empty element. Tests also use this view as the content of an extra tab, where only the
    // tab's presence matters.
    ui::AnyElement render(ui::Window&, ui::Context<SignedOut>&) { return ui::AnyElement(ui::div()); }
};

// The shell under the application's router in the vault page's window: a real database with the account "ann"
// and her open vault.
class MainShellTest : public testing::VaultPageTest {
protected:
    // Sets up what the shell needs without building it: the router starts on the authentication
    // route, and the shell comes into being when a test navigates to its route. The router is made
    // global before the hooks and actions are installed. Tests can therefore still add or change
    // globals between construction and show_shell().
    MainShellTest() {
        router_ = app().make_entity<router::Router<AppRoute>>(
            [](auto&) { return router::Router<AppRoute>(AppRoute::AuthShell); });
        router::install_global_router(*router_, app());
        router_->update(app(), [](router::Router<AppRoute>& r, auto&) {
            r.register_view<SignedOut>(AppRoute::AuthShell, [](auto&) { return SignedOut{}; });
            register_main_shell_route(r);
        });
        install_session_view_hooks(app());
        register_main_shell_actions(app());
        // The settings screen's keymap pages read the command table.
        if (!app().has_global<services::keybindings::KeybindingService>()) {
            services::keymap::install_keymap(app());
        }
    }

    // Opens the window on the router and enters the main shell's route.
    void show_shell(bool with_updater_first = false) {
        // The shell decides whether to observe an updater from the global it finds when it is
        // built, so the updater has to be installed before the route is entered.
        if (with_updater_first) install_updater();
        show([r = *router_](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(r)); }, {900, 600});
        enter_shell();
    }
    // Navigates without a transition, so the shell is in place after the frames drawn here and no
    // test has to wait for a route animation. Also used on its own by tests that open their own
    // window or enter the shell a second time.
    void enter_shell() {
        router::RouterExt::router<AppRoute>(app()).navigate_with_transition(
            AppRoute::MainShell, router::NavigationKind::Replace, router::RouteTransition::none(), app());
        frames(2);
    }
    // The test keeps a handle to the same entity the global names, so set_updater() can change
    // what the shell observes.
    void install_updater() {
        updater_ =
            app().make_entity<AutoUpdater>([](auto&) { return AutoUpdater(services::auto_update::UpdaterSettings{}); });
        app().set_global(AutoUpdaterGlobal{*updater_});
    }
    // Writes the state directly, so no real check or download takes place. The notify is what
    // makes the observing shell render again.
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
        // The fade takes its start time from a drawn frame, so one is drawn before the clock
        // moves. The 300 ms then exceed the fade's 200 ms.
        frames();
        advance(300ms);
    }

    // Works only while a shell exists, since its handle global is removed on "Lock all". It
    // returns a strong reference: a test that checks whether the shell is freed must keep only a
    // weak one.
    ui::Entity<MainShell> shell() { return app().global<MainShellHandle>().shell; }
    bool drawn(const char* id) { return bounds(ui::ElementId(id)).has_value(); }
    // The automation entry of the element with the id, if drawn.
    std::optional<ui::AutomationEntry> entry(const char* id) {
        for (const ui::AutomationEntry& e : window().automation_tree()) {
            // Compares the last part of the path only, so an element is found wherever it is
            // nested. The first match wins.
            if (!e.id.path.empty() && e.id.path.back() == ui::ElementId(id)) return e;
        }
        return std::nullopt;
    }
    // The opacity drawn at this moment, which during a fade lies between 0 and 1.
    float opacity() { return shell().read(app()).shown_overlay_opacity(); }

    std::optional<ui::Entity<router::Router<AppRoute>>> router_;
    // Empty unless install_updater() ran; set_updater() depends on it.
    std::optional<ui::Entity<AutoUpdater>> updater_;
};

// ---- Construction, globals and lifetime.

TEST_F(MainShellTest, TheShellInstallsItsGlobalsAndTheFixedVaultTab) {
    show_shell();
    const ui::Entity<MainShell> s = shell();
    const MainShell& built = s.read(app());
    // Entity ids are compared to show that the global and the shell name the same object and not
    // two equal ones.
    EXPECT_EQ(app().global<ui_primitives::cmdk::CmdkGlobal>().cmdk.entity_id(), built.cmdk().entity_id());
    EXPECT_EQ(app().global<components::tabs::TabManagerGlobal>().entity.entity_id(), built.tab_manager().entity_id());
    const components::tabs::TabManager& tabs = built.tab_manager().read(app());
    ASSERT_EQ(tabs.tabs().size(), 1u);
    EXPECT_EQ(*tabs.tabs()[0].title, "Vault");
    EXPECT_EQ(tabs.tabs()[0].icon, components::tabs::TabIcon::named("vault"));
    // The Vault tab takes id 0, so the next tab to open gets 1. A fixed count of 1 covers just
    // this tab, which is why it remains when the others are closed.
    EXPECT_EQ(tabs.tabs()[0].id, 0u);
    EXPECT_EQ(tabs.fixed(), 1u);
    EXPECT_EQ(tabs.next_id(), 1u);
    EXPECT_EQ(tabs.tabs()[0].view.entity_id(), built.vault_view().entity_id());
    EXPECT_FALSE(built.observes_updater()) << "no updater global: nothing to observe";
    EXPECT_TRUE(drawn(kVaultSidebarId));
    EXPECT_TRUE(drawn(kAccountButtonId));
}

TEST_F(MainShellTest, TheWindowButtonsSitCentredInTheBarClearOfTheVaultTab) {
    // Laid over the shell as the root view lays them when the application decorates its own window.
    show(
        [r = *router_](ui::Window&, ui::App&) {
            return ui::AnyElement(
                ui::div().relative().size_full().child(ui::AnyElement(ui::view(r))).child(window_buttons()));
        },
        {900, 600});
    // Measured while the authentication route is still showing, so there is no bar yet to centre
    // the buttons on.
    const ui::Bounds signed_out = bounds(ui::ElementId("window-close")).value();
    EXPECT_EQ(signed_out.origin.y, 0) << "before the shell: the platform's place, at the top";
    enter_shell();
    const ui::Bounds close = bounds(ui::ElementId("window-close")).value();
    const ui::Bounds vault = bounds(ui::ElementId("tab", 0)).value();
    // At least the strip's own 0.5 rem between two tabs separates the buttons from the first tab.
    EXPECT_GE(vault.origin.x - close.right(), 8) << "the close button crowds the Vault tab";
    // The buttons have to fit in the width the title bar reserves for them.
    EXPECT_LE(close.right(), components::ui::kWindowButtonsWidth);
    // Close is compared with itself too, hence "less or equal" for the horizontal position.
    for (const char* id : {"window-minimize", "window-maximize", "window-close"}) {
        const ui::Bounds button = bounds(ui::ElementId(id)).value();
        EXPECT_LE(button.origin.x, close.origin.x) << id << " lies left of close";
        // Within a pixel: the bar's 1 px bottom border lifts its content half a pixel.
        EXPECT_NEAR(button.center().y, vault.center().y, 1) << id << " is centred on the bar, as the tabs are";
        EXPECT_GT(button.origin.x, 0) << id << " is set in from the window's edge";
    }
}

TEST_F(MainShellTest, AfterLockAllTheShellIsFreedAndTheNextShellsOpenersAct) {
    show_shell();
    // Weak references only: a strong one held by the test would keep the shell alive and make the
    // checks after the lock meaningless.
    const ui::WeakEntity<MainShell> first = shell().downgrade();
    const ui::WeakEntity<SettingsView> first_settings = shell().read(app()).settings_view().downgrade();

    // Removes the shell's handle and sends the router away from the shell's route. The frames let
    // the router drop the old view, the last owner.
    session::lock_all(app());
    frames(2);
    EXPECT_FALSE(app().has_global<MainShellHandle>());
    EXPECT_FALSE(first.upgrade()) << "the handle was the shell's only strong reference besides the router's view";
    EXPECT_FALSE(first_settings.upgrade());
    // Without a shell the settings openers do nothing.
    set_settings_visible(app(), true);
    // The same opener through the action, as a key or menu would reach it. Neither call may fail
    // for want of a shell.
    ui::dispatch_app_action(app(), services::keybindings::OpenSettings{});
    frames();

    // The next sign-in opens a vault again, then the router enters the shell.
    services::vault::install_open_vault(app(), services::vault::Vault{"Personal", {}, quorvane_core::SecureBytes(32)});
    app().set_global(services::vault::VaultConflicts{});
    // Builds a new shell; the router, its routes and the action handlers are those registered once
    // in the constructor.
    enter_shell();
    const ui::Entity<MainShell> second = shell();
    // The globals must name the second shell's objects. If they still named the first one's, the
    // palette and the tabs would act on entities already freed.
    EXPECT_EQ(app().global<ui_primitives::cmdk::CmdkGlobal>().cmdk.entity_id(), second.read(app()).cmdk().entity_id());
    EXPECT_EQ(components::tabs::TabExt::tab_manager(app()).entity().entity_id(),
              second.read(app()).tab_manager().entity_id());
    // The handler was registered before either shell existed, so it has to look up the current
    // shell at each call.
    ui::dispatch_app_action(app(), services::keybindings::OpenSettings{});
    frames();
    EXPECT_TRUE(second.read(app()).settings_visible());
}

// After "Lock all" the keys of every command in the table find nothing to act on: no tab opens (and no local shell
// starts behind the unlock screen for typing to reach unseen), no palette opens, and the router stays on the
// authentication screens. The table is walked, so a command added later is pressed too.
TEST_F(MainShellTest, AfterLockAllNoCommandsKeyActs) {
    namespace keys = services::keybindings;
    // The handlers and keys as the start-up registers them, and a quick shell for terminal tabs.
    services::actions::register_action_handlers(app());
    // Everything that could react to a key is registered before the shell opens, so that silence
    // after the lock is due to the lock and not to a missing handler.
    components::terminal::register_terminal_tab_actions(app());
    register_cmdk_page_actions(app());
    ui_primitives::cmdk::CmdkBinding::bind_cmdk(app());
    services::keymap::apply_global_keybindings(app());
    // Changes a copy of the current settings and installs it before any terminal opens, so the tab
    // starts /bin/sh and not the shell of whoever runs the test.
    services::app_settings::AppSettings settings = services::app_settings::current_settings(app());
    settings.terminal.shell_path = "/bin/sh";
    services::app_settings::install_app_settings(app(), settings);
    show_shell();
    // Turns a key as the command table writes it into the text the window's simulation takes. A
    // key that does not parse is reported and gives an empty string; a fatal assertion is not
    // possible in a lambda that returns a value.
    const auto keystroke = [](const std::string& key) {
        auto parsed = keys::linux_keystroke(key);
        EXPECT_TRUE(parsed) << key;
        return parsed ? parsed->text() : std::string();
    };

    // Unlocked, the keys reach their commands: the local terminal's opens a tab with its shell.
    const ui::WeakEntity<components::tabs::TabManager> model = shell().read(app()).tab_manager().downgrade();
    const ui::WeakEntity<ui_primitives::cmdk::Cmdk> palette = shell().read(app()).cmdk().downgrade();
    // at(0) throws if the command has no key, so the test cannot pass by pressing nothing.
    surface().simulate_keystrokes(keystroke(keys::effective_keys_for_command(app(), "app.terminal.open_local").at(0)));
    frames(2);
    // The fixed Vault tab and the new terminal. This shows that simulated keys do reach their
    // commands, without which the checks after the lock would prove nothing.
    ASSERT_EQ(model.upgrade()->read(app()).tabs().size(), 2u) << "the key opened a terminal tab";
    // The tab's launch probes its shell's login PATH on a thread of its own; its shell and what the profile runs are
    // work begun before the lock. Asking for the same PATH waits for that probe's end.
    terminal_ui::runtime::login_shell_path("/bin/sh");

    session::lock_all(app());
    frames(2);
    // Fatal, since every later check takes the locked state for granted.
    ASSERT_EQ(router::RouterExt::router<AppRoute>(app()).entity().read(app()).current_route(), AppRoute::AuthShell);
    // The shell of the closed tab may still be ending; nothing may be added.
    std::vector<pid_t> before = quorvane_testing::descendants_of(::getpid());
    // Sorted for the binary searches below. Processes may disappear from this set during the loop,
    // but none may join it.
    std::sort(before.begin(), before.end());
    for (const keys::RegisteredCommand& command : keys::registered_commands(app())) {
        for (const std::string& key : keys::effective_keys_for_command(app(), command.id)) {
            SCOPED_TRACE(std::string(command.id) + " on " + key);
            surface().simulate_keystrokes(keystroke(key));
            frames(2);
            // Both outcomes are fine: the old tab manager is gone, or it still exists with only
            // its fixed tab.
            if (auto tabs = model.upgrade()) {
                EXPECT_EQ(tabs->read(app()).tabs().size(), 1u) << "no tab opened";
            }
            // An open palette would take typing behind the unlock screen, so if the old one still
            // exists it must stay closed.
            if (auto shown = palette.upgrade()) {
                EXPECT_FALSE(shown->read(app()).dialog.is_open());
            }
            // Checked after each key, so a failure names the command that brought the shell back
            // or left the authentication route.
            EXPECT_FALSE(app().has_global<MainShellHandle>());
            EXPECT_EQ(router::RouterExt::router<AppRoute>(app()).entity().read(app()).current_route(),
                      AppRoute::AuthShell);
            for (pid_t pid : quorvane_testing::descendants_of(::getpid())) {
                EXPECT_TRUE(std::binary_search(before.begin(), before.end(), pid)) << "a new process " << pid;
            }
        }
    }
}

TEST_F(MainShellTest, AnAccountSwitchClosesTheTerminalTabsAndHidesTheSettings) {
    show_shell();
    components::tabs::TabManagerHandle tabs = components::tabs::TabExt::tab_manager(app());
    // The content does not matter here, so an empty view takes the terminal's place and no process
    // is started.
    auto other = app().make_entity<SignedOut>([](auto&) { return SignedOut{}; });
    tabs.open(components::tabs::shared_string("shell"), components::tabs::TabIcon::named("terminal"),
              ui::AnyView(other), app());
    set_settings_visible(app(), true);
    frames();
    // Unlike "Lock all", this keeps the shell: only the tabs that are not fixed and the open
    // settings go, and shell() still works afterwards.
    session::reset_main_shell(app());
    frames();
    EXPECT_EQ(tabs.entity().read(app()).tabs().size(), 1u);
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

// ---- The settings overlay.

TEST_F(MainShellTest, TheMainContentLeavesTheTreeBetween149And151MsOfAFadeIn) {
    show_shell();
    EXPECT_FALSE(drawn(kSettingsOverlayId)) << "hidden: no overlay element";
    set_settings_visible(app(), true);
    frames();  // the fade starts at this frame, from nothing
    // The overlay is not drawn at opacity 0, so it is still missing on the frame that starts the
    // fade.
    EXPECT_FALSE(drawn(kSettingsOverlayId));
    advance(1ms);
    EXPECT_TRUE(drawn(kSettingsOverlayId));
    // 1 ms and 148 ms make 149 ms, the last point checked at which both layers are drawn.
    advance(148ms);
    EXPECT_TRUE(drawn(kAccountButtonId));
    EXPECT_TRUE(drawn(kSettingsOverlayId)) << "both layers during the fade";
    // Now at 151 ms. The main content leaves the tree before the fade itself has ended.
    advance(2ms);
    EXPECT_FALSE(drawn(kAccountButtonId));
    EXPECT_FALSE(drawn(kVaultSidebarId));
    EXPECT_TRUE(drawn("settings-view"));
    // 251 ms in total, past the end of the 200 ms fade, so the value must be exactly 1.
    advance(100ms);
    EXPECT_FLOAT_EQ(opacity(), 1.0f);
}

TEST_F(MainShellTest, AReversalGoesOnFromTheShownValue) {
    show_shell();
    set_settings_visible(app(), true);
    frames();
    advance(100ms);
    const float shown = opacity();
    // At 100 of 200 ms the eased value is 1 - (1 - 0.5)^5 = 1 - 1/32 = 0.96875.
    EXPECT_NEAR(shown, 1 - 1.0f / 32, 1e-3) << "half the time along ease-out quint";
    set_settings_visible(app(), false);
    frames();
    // No time has passed since the reversal. A fade-out that started from 1 would jump up here.
    EXPECT_NEAR(opacity(), shown, 1e-4) << "the fade-out starts where the fade-in was";
    advance(20ms);
    // A fresh 200 ms run from the shown value: at a tenth of it, e = 1 - 0.9^5.
    EXPECT_NEAR(opacity(), shown * std::pow(0.9f, 5.0f), 1e-3);
    // The main content is back in the tree while the overlay fades out over it.
    EXPECT_TRUE(drawn(kAccountButtonId));
    // 220 ms after the reversal, past the end of its 200 ms.
    advance(200ms);
    EXPECT_FALSE(drawn(kSettingsOverlayId));
    EXPECT_FALSE(drawn("settings-view")) << "hidden: the settings view leaves the tree";
}

TEST_F(MainShellTest, OpeningWhileOpenKeepsTheSettingsStateAndRefocuses) {
    show_shell();
    open_settings();
    const ui::Entity<SettingsView> settings = shell().read(app()).settings_view();
    EXPECT_TRUE(window().is_focused(settings.read(app()).focus_handle()));
    // Another page chosen, and a key binding being recorded on the keymap page.
    settings.update(app(), [](SettingsView& v, ui::Context<SettingsView>& c) { v.click_nav_row(3, c); });
    const std::size_t page = settings.read(app()).navigation().selected_page;
    // A fresh settings screen starts on page 0, so only another page can show below whether the
    // state was kept.
    ASSERT_NE(page, 0u);
    settings.update(app(), [this](SettingsView& v, ui::Context<SettingsView>& c) {
        v.toggle_recording("app.settings.open", window(), c);
    });
    ASSERT_EQ(settings.read(app()).recorder().recording(), "app.settings.open");
    // The focus is taken away first; otherwise the check below could not tell refocusing from a
    // focus that never moved.
    window().blur();
    // The settings are already visible, so this call may only bring the focus back. The page and
    // the recording in progress must survive it.
    set_settings_visible(app(), true);
    frames();
    EXPECT_EQ(settings.read(app()).navigation().selected_page, page);
    EXPECT_EQ(settings.read(app()).recorder().recording(), "app.settings.open");
    EXPECT_TRUE(window().is_focused(settings.read(app()).focus_handle()));

    // Closing and opening again starts from a fresh settings screen.
    set_settings_visible(app(), false);
    frames();
    EXPECT_FALSE(window().focused().has_value()) << "the focus inside the settings is cleared";
    set_settings_visible(app(), true);
    frames();
    // The state is reset by closing and reopening, in contrast to the repeated opening above: back
    // to the first page, with no recording.
    EXPECT_EQ(settings.read(app()).navigation().selected_page, 0u);
    EXPECT_FALSE(settings.read(app()).recorder().recording());
}

// Under the application's root, which clears the focus on a press on nothing: presses on the settings' sidebar
// keep the focus in the settings, so Escape still closes them.
TEST_F(MainShellTest, EscapeClosesTheSettingsAfterPressesOnTheirSidebar) {
    // The root is created in the first render, because creating it takes the window, which does
    // not exist before. The shared optional keeps that one root for later renders; without it each
    // frame would start with a new one.
    auto root = std::make_shared<std::optional<ui::Entity<Root>>>();
    show(
        [root](ui::Window& w, ui::App& a) {
            if (!*root) *root = a.make_entity<Root>([&](ui::Context<Root>& c) { return Root::create(w, c); });
            return ui::AnyElement(ui::view(**root));
        },
        {900, 600});
    enter_shell();
    open_settings();
    ASSERT_TRUE(shell().read(app()).settings_visible());
    // Two presses on the sidebar: to another page and back to the first. Escape is sent to the
    // focused element, so it closes the settings only if the focus stayed inside them.
    click(ui::ElementId("settings-nav", 3));
    click(ui::ElementId("settings-nav", 0));
    surface().simulate_keystrokes("escape");
    frames(2);
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

TEST_F(MainShellTest, ClosingLeavesAFocusOutsideTheSettingsAlone) {
    show_shell();
    open_settings();
    // Belongs to no element of the settings. Closing them may clear only a focus that lies within,
    // so this one has to remain.
    ui::FocusHandle elsewhere;
    window().focus(elsewhere);
    set_settings_visible(app(), false);
    frames();
    ASSERT_TRUE(window().focused());
    EXPECT_EQ(window().focused()->id(), elsewhere.id());
}

TEST_F(MainShellTest, TheCloseButtonEndsARecordingAndHidesTheOverlay) {
    show_shell();
    open_settings();
    const ui::Entity<SettingsView> settings = shell().read(app()).settings_view();
    settings.update(app(), [this](SettingsView& v, ui::Context<SettingsView>& c) {
        // Puts the recorder in a state that closing has to end. Left on, it could go on waiting
        // for keys after the settings are gone.
        v.toggle_recording("app.account.lock", window(), c);
    });
    ASSERT_TRUE(settings.read(app()).recorder().recording());
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kSettingsCloseId))->center());
    frames();
    EXPECT_FALSE(settings.read(app()).recorder().recording());
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

TEST_F(MainShellTest, EscapeInTheSettingsClosesThem) {
    show_shell();
    open_settings();
    // No click comes first: the focus that opening gave the settings is enough for the key to
    // reach them.
    surface().simulate_keystrokes("escape");
    frames();
    EXPECT_FALSE(shell().read(app()).settings_visible());
}

// ---- The update button.

TEST_F(MainShellTest, UpdateButtonRows) {
    // No label means that no button is drawn at all; the other fields of such a row are then not
    // compared.
    struct Case {
        AutoUpdateStatus status;
        bool user_initiated;
        std::optional<std::string> label;
        std::optional<std::string> icon;
        AutoUpdateAction action;
        std::optional<std::string> tooltip;
        bool disabled;
    };
    // A check shows a button only when the user started it; one that runs by itself stays silent.
    // States with work in progress are disabled and have no action. The version goes into the
    // tooltip even when empty, and a failure's message appears in neither label nor tooltip.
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
    show_shell(true);
    // The counterpart of the first test, where the shell was built without the global.
    EXPECT_TRUE(shell().read(app()).observes_updater());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.value_or("no button"));
        set_updater(c.status, c.user_initiated);
        // The state is checked twice: in the row computed from the updater, and in the button the
        // shell has drawn, so a correct row that never reaches the screen fails too.
        const std::optional<UpdateButtonRow> row = update_button_row(updater_->read(app()));
        const std::optional<ui::AutomationEntry> button = entry(kUpdateButtonId);
        ASSERT_EQ(row.has_value(), c.label.has_value());
        ASSERT_EQ(button.has_value(), c.label.has_value()) << "the shell re-rendered on the updater's change";
        // Nothing to compare without a button; the checks above have already shown that neither
        // the row nor the element exists.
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
    show_shell(true);
    // Downloading is one of the disabled states, so the click must leave both the status and the
    // window alone.
    set_updater(AutoUpdateStatus::downloading("1.2.3"));
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kUpdateButtonId))->center());
    frames();
    EXPECT_EQ(updater_->read(app()).status, AutoUpdateStatus::downloading("1.2.3"));
    // The button sits in the title bar, where a press that falls through could ask the system to
    // move the window.
    EXPECT_TRUE(surface().system_requests().empty());
}

TEST_F(MainShellTest, UpdateFailedRetriesAsACheckTheUserStarted) {
    show_shell(true);
    set_updater(AutoUpdateStatus::failed("boom"));
    surface().simulate_click(window().bounds_for_id(ui::ElementId(kUpdateButtonId))->center());
    // set_updater() left this false, so the click set it. It matters because a check is shown in
    // the title bar only when it counts as started by the user.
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
    // The conflict text is singular for 1 only: 0 and 12 both take "conflicts need". Syncing has
    // no named icon, and an error shows its own text as the tooltip, even when that text is empty.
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
        // Computed from the status and the theme alone, so this test opens no window.
        const SyncIndicatorLook look = sync_indicator_look(c.status, theme);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.tooltip, c.tooltip);
    }
}

TEST_F(MainShellTest, TheIndicatorShowsTheVaultNameAndNothingWithoutItsGlobals) {
    show_shell();
    // Removing or setting a global is followed by an explicit notify, so the shell renders again
    // and the check sees the new state and not an old frame.
    const auto redraw = [&] {
        shell().update(app(), [](MainShell&, ui::Context<MainShell>& cx) { cx.notify(); });
        frames();
    };
    ASSERT_TRUE(entry(kSyncIndicatorId));
    EXPECT_EQ(entry(kSyncIndicatorId)->text, "Personal");
    app().update_global<SyncStatus>([](SyncStatus& s) { s.state = SyncStatus::Conflicts{2}; });
    frames();
    EXPECT_EQ(entry(kSyncIndicatorId)->text, "Personal") << "the label stays; only icon and tooltip change";

    (void)app().remove_global<SyncStatus>();
    redraw();
    EXPECT_FALSE(drawn(kSyncIndicatorId)) << "no status: nothing at all";
    // The status comes back before the vault is taken out, so each of the two globals is missing
    // on its own.
    app().set_global(SyncStatus{SyncStatus::Synced{}});
    services::vault::Vault vault = app().remove_global<services::vault::Vault>().value();
    redraw();
    EXPECT_FALSE(drawn(kSyncIndicatorId)) << "no vault: nothing at all";
    // The same vault goes back in, which shows that the indicator returns as soon as both globals
    // exist.
    app().set_global(std::move(vault));
    redraw();
    EXPECT_TRUE(drawn(kSyncIndicatorId));
}

TEST_F(MainShellTest, ATerminalTabTakesTheIndicatorAndTheBarsBackgroundAway) {
    show_shell();
    // Measured with the Vault tab active, to compare with the same button under a terminal tab.
    const float height = bounds(ui::ElementId(kAccountButtonId)).value().size.height;
    auto other = app().make_entity<SignedOut>([](auto&) { return SignedOut{}; });
    components::tabs::TabExt::tab_manager(app()).open(components::tabs::shared_string("shell"),
                                                      components::tabs::TabIcon::named("terminal"), ui::AnyView(other),
                                                      app());
    frames();
    EXPECT_FALSE(drawn(kSyncIndicatorId));
    EXPECT_FALSE(drawn(kVaultSidebarId));
    // Losing the indicator and the background must not change the height of what remains in the
    // bar.
    EXPECT_EQ(bounds(ui::ElementId(kAccountButtonId)).value().size.height, height);
}

// ---- Account rows.

// Four remembered accounts, most recently used first: "ann" signed in, "bob" unlocked, "cyd" locked and "dee" who
// must sign in again.
class AccountMenuTest : public MainShellTest {
protected:
    // Builds the state the menu reads. Account rows go into the database, ann is the signed-in
    // account, and the registry of unlocked sessions holds ann and bob. Nothing is stored for cyd
    // and dee beyond their rows, which makes them locked. The shell is not shown yet, so a test
    // can still change all this.
    AccountMenuTest() {
        // The device's secrets in the test's directory; the page fixture's own account row is not one a sign-in
        // writes, so it goes.
        shared::kv::install_secure_store(shared::kv::open_file_secure_store(temp_->path() / "secure-store.json"));
        exec_sql("DELETE FROM accounts");
        services::keymap::install_keymap(app());
        // One reading of the clock for all four, so their distances are exactly one hour and the
        // order by last use is fixed.
        const auto now = quorvane_core::UtcDateTime::now();
        ann_ = add("ann", now, "unlockable");
        bob_ = add("bob", now - std::chrono::hours(1), "unlockable");
        cyd_ = add("cyd", now - std::chrono::hours(2), "unlockable");
        dee_ = add("dee", now - std::chrono::hours(3), "full_login_required");
        // Loaded from the row just written, so the signed-in account has the same fields as the
        // database.
        session::Account ann = session::load_account(app(), ann_).value();
        app().set_global(session::AuthState{ann});
        session::UnlockedSessions registry;
        // Only these two count as unlocked. cyd is remembered in the same state as bob and differs
        // from him by missing here and by an older last use.
        for (const auto& [id, name] : {std::pair{ann_, "ann"}, std::pair{bob_, "bob"}}) {
            session::UnlockedSession entry;
            entry.account = session::load_account(app(), id).value();
            entry.vault_name = name;
            registry.sessions.emplace(id, std::move(entry));
        }
        registry.active = ann_;
        app().set_global(std::move(registry));
    }

    // Writes a remembered account straight into the table and returns its new id. Creation and
    // last use get the same time, as ?3 is bound to both columns. The state text decides whether
    // the account can be unlocked on this device or needs a full sign-in.
    Uuid add(const std::string& username, quorvane_core::UtcDateTime used, const std::string& state) {
        const Uuid id = Uuid::new_v7();
        EXPECT_TRUE(exec_sql(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, ?2, 'blue', ?3, x'00', 8, 1, 1, x'00', ?4, ?3)",
            id, username, session::account_time_text(used), state));
        return id;
    }
    // Binds the arguments to ?1, ?2 and so on by position. A failure is reported here with its
    // whole error chain, so callers may ignore the result.
    template <typename... A>
    bool exec_sql(const char* sql, const A&... args) {
        auto done = db::db_conn(app())->execute(sql, args...);
        EXPECT_TRUE(done) << done.error().chain_text();
        return done.has_value();
    }

    // Clicks the account button and moves the clock far enough for the menu to be open. When
    // another menu is still fading out, this has to be enough as well.
    void open_menu() {
        click(ui::ElementId(kAccountButtonId));
        advance(300ms);
    }
    // Collects the drawn menu entries by a part of their id, in the order of the automation tree.
    // Only entries in the tree are found, so a closed menu gives an empty list.
    std::vector<ui::AutomationEntry> rows() {
        std::vector<ui::AutomationEntry> found;
        for (const ui::AutomationEntry& e : window().automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos) {
                found.push_back(e);
            }
        }
        return found;
    }
    // Clicks the first row whose text holds `part` (account rows start with the avatar's initial).
    void click_row(const std::string& part) {
        // Callers must choose a text that fits one row only: "Lock" alone would already match "C
        // cyd Locked". It returns right after the click, because the click can change the menu.
        for (const ui::AutomationEntry& e : rows()) {
            if (e.text.find(part) != std::string::npos) {
                surface().simulate_click(e.bounds.center());
                frames();
                return;
            }
        }
        // Without this a renamed row would go unclicked, and the test would fail later for a
        // reason hard to see.
        ADD_FAILURE() << "no row " << part;
    }

    // In the order of last use, which is also the order of their rows in the menu.
    Uuid ann_, bob_, cyd_, dee_;
};

TEST_F(AccountMenuTest, RowsFollowTheAccountsAndEntriesFollowThem) {
    show_shell();
    open_menu();
    std::vector<std::string> texts;
    for (const ui::AutomationEntry& e : rows()) texts.push_back(e.text);
    // Four accounts and five fixed entries. Fatal, because the lines below index up to 8.
    ASSERT_EQ(texts.size(), 9u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "A ann Active");
    EXPECT_EQ(texts[1], "B bob Unlocked");
    EXPECT_EQ(texts[2], "C cyd Locked");
    // dee needs a full sign-in but has the same badge as cyd; the difference shows only when the
    // row is clicked.
    EXPECT_EQ(texts[3], "D dee Locked");
    EXPECT_EQ(texts[4], "Add account");
    // Only the beginning is checked, so text that follows the name in the same row does not
    // matter.
    EXPECT_TRUE(texts[5].starts_with("Settings")) << texts[5];
    EXPECT_EQ(texts[6], "Theme");
    EXPECT_EQ(texts[7], "Lock");
    EXPECT_TRUE(texts[8].starts_with("Lock all")) << texts[8];
}

// The device's secure store with its reads counted (a read at every frame would be a round trip to the desktop's
// secret service whenever a tab switches or a key is echoed).
class CountingSecureStore : public shared::kv::SecureStore {
public:
    // Forwards each call to the wrapped store, so the accounts behave as they do with the real
    // one.
    explicit CountingSecureStore(std::shared_ptr<shared::kv::SecureStore> inner) : inner_(std::move(inner)) {}
    quorvane_core::Result<std::optional<std::string>> get_password(std::string_view entry) override {
        ++reads;
        return inner_->get_password(entry);
    }
    quorvane_core::Result<void> set_password(std::string_view entry, std::string_view password) override {
        return inner_->set_password(entry, password);
    }
    quorvane_core::Result<void> delete_password(std::string_view entry) override {
        return inner_->delete_password(entry);
    }
    // Counts calls to get_password only; writing and deleting leave it alone. Public, so a test
    // can compare it before and after a step.
    int reads = 0;

private:
    std::shared_ptr<shared::kv::SecureStore> inner_;
};

TEST_F(AccountMenuTest, TheAccountsAreReadWhenTheMenuOpensNotAtEveryFrame) {
    // Wraps a store opened on the same file as the fixture's, so the same secrets are found. It
    // must be installed before the shell is drawn, or the first reads would go past the counter.
    auto store =
        std::make_shared<CountingSecureStore>(shared::kv::open_file_secure_store(temp_->path() / "secure-store.json"));
    shared::kv::install_secure_store(store);
    show_shell();
    // Taken after the shell has been drawn, so reads made while building it do not count against
    // the frames.
    const int before = store->reads;
    for (int i = 0; i < 5; ++i) {
        // Forces a full redraw each time; without it a frame with nothing to change might not
        // render the shell at all.
        window().refresh();
        frames();
    }
    EXPECT_EQ(store->reads, before) << "frames of the closed menu read no account";
    // An account remembered after the shell was drawn is in the menu that opens next.
    add("eve", quorvane_core::UtcDateTime::now() + std::chrono::hours(1), "unlockable");
    open_menu();
    EXPECT_GT(store->reads, before) << "the opening reads the accounts";
    const std::vector<ui::AutomationEntry> shown = rows();
    ASSERT_FALSE(shown.empty());
    // eve's last use lies an hour in the future, so she sorts before ann. She is not among the
    // unlocked sessions, hence "Locked".
    EXPECT_EQ(shown[0].text, "E eve Locked");
    // The nine rows of the usual menu and eve's.
    EXPECT_EQ(shown.size(), 10u);
}

TEST_F(AccountMenuTest, AnAccountsMarkFollowsItsNameAtTheRowsEnd) {
    show_shell();
    open_menu();
    const std::vector<ui::AutomationEntry> shown = rows();
    // ann: the active check; bob: unlocked, no mark; cyd and dee: the lock.
    const bool marked[] = {true, false, true, true};
    // The index ties three things together: the menu row, the id of the name element and the id of
    // the mark element.
    for (std::uint64_t i = 0; i < std::size(marked); ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(i, shown.size());
        const ui::Bounds row = shown[i].bounds;
        const auto name = bounds(ui::ElementId(kAccountRowNameId, i));
        const auto mark = bounds(ui::ElementId(kAccountRowMarkId, i));
        ASSERT_TRUE(name);
        // The avatar comes first, then the name.
        EXPECT_GT(name->origin.x, row.origin.x + 16);
        // bob's row must have no mark element at all, not merely an empty one.
        EXPECT_EQ(mark.has_value(), marked[i]);
        if (!mark) continue;
        EXPECT_GE(mark->origin.x, name->origin.x + name->size.width) << "the mark sits after the name";
        EXPECT_LE(mark->origin.x + mark->size.width, row.origin.x + row.size.width) << "inside its row";
        // With the next check this says that the vertical ranges of mark and name overlap: the
        // mark ends below the name's top and starts above its bottom. Their heights may differ, so
        // equal positions are not required.
        EXPECT_GT(mark->origin.y + mark->size.height, name->origin.y) << "on the name's line";
        EXPECT_LT(mark->origin.y, name->origin.y + name->size.height) << "on the name's line";
    }
}

TEST_F(AccountMenuTest, AnAccountOnAServerOfItsOwnShowsItsAddress) {
    // cyd signed in to a server of its own; the others to the build's default, which goes unsaid.
    {
        // The connection lives in a block of its own, so it is given back before the shell reads
        // the accounts.
        auto connection = db::db_conn(app());
        // The choice is stored under cyd's id, so it applies to that account alone.
        ASSERT_TRUE(shared::kv::write_with_conn_scoped(
            *connection, shared::kv::kAccountServerKey, cyd_,
            shared::http_client::ServerChoice{"https://sync.example.test:8443", std::nullopt}));
    }
    show_shell();
    open_menu();
    const std::vector<ui::AutomationEntry> shown = rows();
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[1].text, "B bob Unlocked");
    EXPECT_EQ(shown[2].text, "C cyd Locked https://sync.example.test:8443");
    // The address element exists in cyd's row, at index 2, and in no other.
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bounds(ui::ElementId(kAccountRowServerId, i)).has_value(), i == 2) << i;
    }
    const auto name = bounds(ui::ElementId(kAccountRowNameId, 2));
    const auto server = bounds(ui::ElementId(kAccountRowServerId, 2));
    ASSERT_TRUE(name && server);
    // The name's element encloses the address as well, so the address must not reach below it.
    EXPECT_LE(server->origin.y + server->size.height, name->origin.y + name->size.height) << "inside the name column";
    EXPECT_LE(server->origin.y + server->size.height, shown[2].bounds.origin.y + shown[2].bounds.size.height)
        << "inside its row";
}

TEST_F(AccountMenuTest, TheActiveRowOpensTheDashboard) {
    show_shell();
    open_menu();
    click_row("ann Active");
    // The active account has nothing to switch to, so its row opens the web page instead, and the
    // account stays the same.
    ASSERT_EQ(platform_.opened_urls().size(), 1u);
    EXPECT_TRUE(platform_.opened_urls()[0].ends_with("/dashboard")) << platform_.opened_urls()[0];
    EXPECT_EQ(session::active_account_id(app()), ann_);
}

TEST_F(AccountMenuTest, AFailedSwitchIsLoggedAndChangesNothing) {
    // Set up with a filter before the click, so the message of the failed switch is recorded.
    quorvane_testing::LogCapture log("quorvane=info");
    show_shell();
    open_menu();
    // bob is unlocked, but this test creates no device signing key, and the switch fails for want
    // of it.
    click_row("bob Unlocked");
    EXPECT_TRUE(log.contains("failed to switch account: No device signing key found")) << log.text();
    EXPECT_EQ(session::active_account_id(app()), ann_);
}

TEST_F(AccountMenuTest, APressWhileTheChosenMenuFadesOpensItAgainWithTheNewRows) {
    // With the key in place, switching to bob succeeds, unlike in the test before.
    ASSERT_TRUE(session::create_device_signer());
    show_shell();
    open_menu();
    click_row("bob Unlocked");
    // Fatal: if the switch had failed, the rows below would be the old ones for the wrong reason.
    ASSERT_EQ(session::active_account_id(app()), bob_);
    // The menu of the switch is still fading out: the next press must open a new one, not just end the fade.
    open_menu();
    std::vector<std::string> texts;
    for (const ui::AutomationEntry& e : rows()) texts.push_back(e.text);
    ASSERT_GE(texts.size(), 2u) << "one press opens the menu";
    // bob is now the active account and first in the list. ann's session stays unlocked, so she
    // can be switched back to without a password.
    EXPECT_EQ(texts[0], "B bob Active");
    EXPECT_EQ(texts[1], "A ann Unlocked");
    // Long enough for the old menu's fade to finish; its end must not close the menu opened in the
    // meantime.
    advance(1000ms);
    EXPECT_FALSE(rows().empty()) << "the menu stays open";
}

TEST_F(AccountMenuTest, ALockedRowOpensTheUnlockAccountDialogForIt) {
    // Without the device's signing key every account needs a full sign-in; with it, "cyd" can be unlocked here.
    ASSERT_TRUE(session::create_device_signer());
    show_shell();
    open_menu();
    click_row("cyd Locked");
    // The shell remembers which account the dialog is for.
    EXPECT_EQ(shell().read(app()).unlock_account_target(), cyd_);
    // That global belongs to the full sign-in, the path taken for dee; an account that can be
    // unlocked here must not set it.
    EXPECT_FALSE(app().has_global<session::PendingSigninIdentifier>());
    // The dialog is opened after the target is set, so a few frames pass before it is checked.
    frames(3);
    EXPECT_TRUE(shell().read(app()).unlock_account_dialog().handle().is_open()) << "the unlock-account dialog opens";
}

TEST_F(AccountMenuTest, EnterInTheUnlockAccountDialogsPasswordSubmitsIt) {
    ASSERT_TRUE(session::create_device_signer());
    // The program's own key table, where Enter in an input is its submit.
    services::keymap::apply_global_keybindings(app());
    show_shell();
    open_menu();
    click_row("cyd Locked");
    advance(300ms);
    ASSERT_TRUE(drawn("unlock-account-dialog"));
    // The rule must not be on show yet; otherwise finding it after Enter would prove nothing.
    ASSERT_FALSE(entry("unlock-account-dialog")->text.find("Password must be at least 8 characters") !=
                 std::string::npos);
    // The password field is recognised by its text of eight bullets, and the click gives it the
    // focus that typing needs.
    for (const ui::AutomationEntry& e : window().automation_tree()) {
        if (e.text == "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022") surface().simulate_click(e.bounds.center());
    }
    frames();
    // Five characters, below the minimum of eight.
    surface().simulate_typed_text("short");
    surface().simulate_keystrokes("enter");
    frames(2);
    // Too short a password never reaches the check: the submit shows the field's rule.
    EXPECT_NE(entry("unlock-account-dialog")->text.find("Password must be at least 8 characters"), std::string::npos)
        << entry("unlock-account-dialog")->text;
}

// The unlock-account dialog's footer holds buttons of the one footer size, as tall as the password field above them
// (2 rem), like every other dialog's.
TEST_F(AccountMenuTest, TheUnlockAccountDialogsButtonsAreAsTallAsItsField) {
    ASSERT_TRUE(session::create_device_signer());
    show_shell();
    open_menu();
    click_row("cyd Locked");
    advance(300ms);
    ASSERT_TRUE(drawn("unlock-account-dialog"));
    for (const char* id : {"unlock-dialog-cancel", "unlock-dialog-submit"}) {
        SCOPED_TRACE(id);
        const std::optional<ui::Bounds> button = bounds(ui::ElementId(id));
        ASSERT_TRUE(button);
        // Two rem at 16 pixels each.
        EXPECT_EQ(button->size.height, 32);
    }
}

TEST_F(AccountMenuTest, AnAccountThatMustSignInAgainOpensThePrefilledSignIn) {
    show_shell();
    open_menu();
    click_row("dee Locked");
    // Fatal, because the next line reads the global.
    ASSERT_TRUE(app().has_global<session::PendingSigninIdentifier>());
    EXPECT_EQ(app().global<session::PendingSigninIdentifier>().identifier, "dee");
    // The router has left the shell, but the session is not locked: the shell's handle still
    // exists, so shell() can be read in the next check.
    EXPECT_EQ(router_->read(app()).current_route(), AppRoute::AuthShell);
    EXPECT_FALSE(shell().read(app()).unlock_account_target()) << "no unlock dialog for it";
}

TEST_F(AccountMenuTest, SettingsOpensTheOverlay) {
    show_shell();
    open_menu();
    // The menu entry leads to the same overlay as the keyboard action, and no fade has to pass,
    // since visibility is set at once.
    click_row("Settings");
    EXPECT_TRUE(shell().read(app()).settings_visible());
}

TEST_F(AccountMenuTest, ThemeOpensThePaletteAndLockAllLeavesTheShell) {
    // Two accounts fewer, so that the whole list fits the menu's height without scrolling.
    exec_sql("DELETE FROM accounts WHERE username IN ('cyd', 'dee')");
    show_shell();
    open_menu();
    click_row("Theme");
    frames();
    // The theme is chosen in the command palette, so the entry opens that and not the settings.
    EXPECT_TRUE(shell().read(app()).cmdk().read(app()).dialog.is_open());
    surface().simulate_keystrokes("escape");
    advance(300ms);
    // The palette must be closed before the account button is clicked again, or the click might
    // not reach it.
    ASSERT_FALSE(shell().read(app()).cmdk().read(app()).dialog.is_open());

    // Weak, so the last check can tell whether anything still owns the shell.
    const ui::WeakEntity<MainShell> shown = shell().downgrade();
    open_menu();
    // The full text is needed, as "Lock" would hit another row first.
    click_row("Lock all");
    frames(2);
    EXPECT_EQ(router_->read(app()).current_route(), AppRoute::AuthShell);
    EXPECT_FALSE(app().has_global<MainShellHandle>());
    // Locking everything also ends the signed-in state, in addition to removing the shell and
    // changing the route.
    EXPECT_FALSE(app().has_global<session::AuthState>());
    EXPECT_FALSE(shown.upgrade());
}

TEST_F(AccountMenuTest, WithoutASignedInAccountTheMenuIsEmpty) {
    (void)app().remove_global<session::AuthState>();
    show_shell();
    open_menu();
    // The four accounts are still in the database and two sessions are unlocked, yet without a
    // signed-in account not even the fixed entries appear.
    EXPECT_TRUE(rows().empty());
}

TEST(AccountRows, BadgeIconAndClickFollowTheAccountsState) {
    // A default account counts as unlockable, which the cases below rely on.
    session::Account unlockable;
    session::Account full_sign_in;
    full_sign_in.remembered_access_state = session::RememberedAccessState::FullLoginRequired;
    struct Case {
        // Points to one of the two accounts above, which live as long as the table.
        const session::Account* account;
        bool active;
        bool unlocked;
        std::string badge;
        std::optional<std::string> icon;
        AccountRowAction action;
    };
    // The order of precedence: active comes first, even for an account marked for a full sign-in;
    // then unlocked; and only for a locked account does the remembered state choose between
    // unlocking here and signing in again. The two locked cases look the same and differ only in
    // the action.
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
