#pragma once
// The signed-in window: the title bar (tab strip, update button, sync indicator, account menu), the active tab's
// content, the command palette, the settings overlay that fades in over them, and the unlock-account dialog's
// anchor. The application router builds a new shell each time it enters the main-shell route.
//
// Other code reaches the shell only through `MainShellHandle`, the shell's one strong reference to itself: once
// locking everything has removed it and the router has dropped its view, the shell and what only it holds go.
// Its palette and tab manager leave their globals with it: no command finds them while every account is locked.

#include <memory>
#include <optional>
#include <string>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/screens/app/sync_indicator.hpp"
#include "quorvane/screens/app/vault_view.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/session/accounts.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"
#include "ui_primitives/router/router.hpp"

namespace ui {
class Window;
}

namespace quorvane::screens::app {

using settings::SettingsView;

// The overlay's opacity state lives under this id; the fade takes 200 ms along ease-out quint.
inline constexpr const char* kSettingsOverlayFadeId = "settings-overlay-fade";
inline constexpr auto kSettingsFadeDuration = std::chrono::milliseconds(200);
// The main content is laid out below the first threshold, the overlay above the second.
inline constexpr float kMainContentThreshold = 0.999f;
inline constexpr float kOverlayThreshold = 0.001f;

// Element ids the journeys and tests find the shell's parts by.
inline constexpr const char* kSettingsOverlayId = "settings-overlay";
inline constexpr const char* kSettingsCloseId = "settings-close";
inline constexpr const char* kUpdateButtonId = "titlebar-update";
inline constexpr const char* kAccountMenuId = "account-menu";
inline constexpr const char* kAccountButtonId = "account-menu-trigger";
// An account row's name column and the mark after it, keyed by the row's position.
inline constexpr const char* kAccountRowNameId = "account-row-name";
inline constexpr const char* kAccountRowMarkId = "account-row-mark";
// The server line of an account on a server other than the build's default.
inline constexpr const char* kAccountRowServerId = "account-row-server";

// One row of the update button's table.
struct UpdateButtonRow {
    std::string label;
    std::optional<std::string> icon;  // none: the spinner
    bool warning_icon = false;        // the icon in yellow (else the muted colour)
    services::auto_update::AutoUpdateAction action = services::auto_update::AutoUpdateAction::None;
    std::optional<std::string> tooltip;
    bool disabled = false;
};
// The row for the updater's state; none where no button shows (idle, a check the user did not start).
std::optional<UpdateButtonRow> update_button_row(const services::auto_update::AutoUpdater& updater);

// What an account row of the account menu shows and does, decided when the menu is built.
enum class AccountRowAction { OpenDashboard, Switch, Unlock, SignInAgain };
struct AccountRowState {
    std::string badge;
    std::optional<std::string> trailing_icon;  // "check" (green) or "lock" (muted)
    AccountRowAction action = AccountRowAction::Unlock;
};
// The signed-in account first, then any other unlocked one; a locked account that may not be unlocked offline any
// more is offered a new sign-in, since an unlock dialog for it could only fail.
AccountRowState account_row_state(const services::session::Account& account, bool is_active, bool is_unlocked);

class MainShell {
public:
    static MainShell create(ui::Context<MainShell>& cx);

    // Shows (true) or hides (false) the settings overlay. Opening resets the settings screen unless it was open
    // already, and focuses it after this update; closing gives the focus back to what held it before the overlay
    // opened (the terminal the user was typing in), or clears a focus inside it when that is gone.
    void set_settings_visible(bool visible, ui::Context<MainShell>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<MainShell>& cx);

    const ui::Entity<components::tabs::TabManager>& tab_manager() const { return tab_manager_; }
    const ui::Entity<VaultView>& vault_view() const { return vault_view_; }
    const ui::Entity<ui_primitives::cmdk::Cmdk>& cmdk() const { return cmdk_; }
    const ui::Entity<SyncIndicator>& sync_indicator() const { return sync_indicator_; }
    const ui::Entity<SettingsView>& settings_view() const { return settings_view_; }
    bool settings_visible() const { return settings_visible_; }
    // The overlay's opacity as the last render drew it (0 before the first).
    float shown_overlay_opacity() const { return shown_overlay_opacity_; }
    bool observes_updater() const { return updater_subscription_.has_value(); }
    // The account the unlock-account dialog is built for (shared with the account menu's handlers).
    std::optional<quorvane_core::Uuid> unlock_account_target() const { return *unlock_account_target_.borrow(); }
    const auth::UnlockAccountDialogHost& unlock_account_dialog() const { return unlock_account_dialog_; }

private:
    MainShell(ui::Entity<components::tabs::TabManager> tab_manager, ui::Entity<VaultView> vault_view,
              ui::Entity<ui_primitives::cmdk::Cmdk> cmdk, ui::Entity<SyncIndicator> sync_indicator,
              ui::Entity<SettingsView> settings_view)
        : tab_manager_(std::move(tab_manager)),
          vault_view_(std::move(vault_view)),
          cmdk_(std::move(cmdk)),
          sync_indicator_(std::move(sync_indicator)),
          settings_view_(std::move(settings_view)) {}

    ui::AnyElement titlebar(ui::Window& window, ui::App& app);
    ui::AnyElement account_menu(ui::Window& window, ui::App& app);
    ui::AnyElement overlay(float opacity, ui::App& app);

    ui::Entity<components::tabs::TabManager> tab_manager_;
    ui::Entity<VaultView> vault_view_;
    ui::Entity<ui_primitives::cmdk::Cmdk> cmdk_;
    ui::Entity<SyncIndicator> sync_indicator_;
    ui::Entity<SettingsView> settings_view_;
    ui::SharedCell<std::optional<quorvane_core::Uuid>> unlock_account_target_;
    // The 400 px dialog a locked account's row opens, drawn over the shell.
    auth::UnlockAccountDialogHost unlock_account_dialog_;
    std::optional<ui::Subscription> updater_subscription_;
    bool settings_visible_ = false;
    // What held the keyboard focus when the overlay opened: it takes it back when the overlay closes.
    std::optional<ui::WeakFocusHandle> focus_before_settings_;
    bool traffic_lights_placed_ = false;
    float shown_overlay_opacity_ = 0;
};

// Global: the current shell, the way every other part of the program reaches it.
struct MainShellHandle {
    ui::Entity<MainShell> shell;
};

// Calls `set_settings_visible` on the current shell; nothing without one.
void set_settings_visible(ui::App& app, bool visible);

// Registers the main-shell route's factory (a new shell per creation) with the application's router.
void register_main_shell_route(ui_primitives::router::Router<AppRoute>& router);

// The session's requests of the window: routing, resetting and re-rendering the shell, and removing its handle.
void install_session_view_hooks(ui::App& app);

// The application-wide handler of the settings action, which opens the overlay of the current shell.
void register_main_shell_actions(ui::App& app);

}  // namespace quorvane::screens::app
