/*
 * Builds and draws the shell around the vault: a title bar with tabs, an update button and an
 * account menu, with the command palette, the unlock dialog and a settings overlay above the tab
 * content. Creating the shell also publishes the palette, the tab model and a handle to the shell
 * as app globals. Code outside the class reaches the shell through that handle and does nothing
 * when it is absent. State changes call notify, and the next render reads the current state again.
 * The session hooks navigate between routes and reset, redraw or remove the shell, so they must be
 * installed before session code relies on them.
 */
#include "quorvane/screens/app/main_shell.hpp"

#include <algorithm>
#include <utility>

#include "quorvane/components/avatar/avatar.hpp"
#include "quorvane/components/tab_bar/tab_bar.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dropdown_menu.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/screens/app/cmdk.hpp"
#include "quorvane/screens/settings/content.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/session/login_success.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/elements/window_controls.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = components::ui;
namespace router = ui_primitives::router;
namespace session = services::session;
using services::auto_update::AutoUpdateAction;
using services::auto_update::AutoUpdater;
using services::auto_update::AutoUpdaterGlobal;
using services::auto_update::AutoUpdateStatus;
using ui_primitives::icon::Icon;

// Moves focus after the update that changed the overlay, in the window the user is in.
void focus_settings(const ui::WeakEntity<SettingsView>& settings, ui::App& app) {
    // Window and view are looked up when the deferred call runs, not when it was queued, since
    // either can be gone by then; the focus then stays as it is.
    std::shared_ptr<ui::Window> window = ui::active_window(app);
    auto view = settings.upgrade();
    if (!window || !view) return;
    window->focus(view->read(app).focus_handle());
}

// Gives the focus back to `previous` (what held it before the overlay opened) when it still lives, else clears a
// focus left inside the overlay: keys typed after closing go where they went before opening.
void blur_settings(const ui::WeakEntity<SettingsView>& settings, const std::optional<ui::WeakFocusHandle>& previous,
                   ui::App& app) {
    std::shared_ptr<ui::Window> window = ui::active_window(app);
    auto view = settings.upgrade();
    if (!window || !view) return;
    const ui::FocusHandle overlay = view->read(app).focus_handle();
    // No focus at all counts as inside, so the earlier element gets the keys back in that case
    // too. A focus that has already moved elsewhere in the window is left alone.
    const bool inside = !window->focused() || window->contains_focused(overlay);
    if (!inside) return;
    // The remembered handle must still upgrade and must not lie within the overlay, or the focus
    // would go back into the view being hidden.
    if (std::optional<ui::FocusHandle> handle = previous ? previous->upgrade() : std::nullopt;
        handle && !window->focus_contains(overlay, *handle)) {
        window->focus(*handle);
        return;
    }
    window->blur();
}

}  // namespace

// Maps the updater's status to what the title bar shows; nullopt means no button. A row without an
// icon gets a spinner from titlebar(), and these are the disabled rows with no action: checking,
// downloading and installing.
std::optional<UpdateButtonRow> update_button_row(const AutoUpdater& updater) {
    using Kind = AutoUpdateStatus::Kind;
    const std::string& version = updater.status.payload;
    // Built once for the four states that show it. Checking and failed leave the tooltip out, so
    // they never present the payload as a version.
    const std::string tooltip = "Update to version: " + version;
    switch (updater.status.kind) {
        case Kind::Idle:
            return std::nullopt;
        case Kind::Checking:
            // A check the user did not start stays invisible; once it finds something, the
            // Available row appears by itself.
            if (!updater.user_initiated) return std::nullopt;
            return UpdateButtonRow{"Checking for updates", std::nullopt, false,
                                   AutoUpdateAction::None, std::nullopt, true};
        case Kind::Available:
            return UpdateButtonRow{"Update available", "import", false, AutoUpdateAction::Install, tooltip, false};
        case Kind::Downloading:
            return UpdateButtonRow{"Downloading update", std::nullopt, false, AutoUpdateAction::None, tooltip, true};
        case Kind::Installing:
            return UpdateButtonRow{"Installing update", std::nullopt, false, AutoUpdateAction::None, tooltip, true};
        case Kind::ReadyToRestart:
            return UpdateButtonRow{"Restart to update", "import", false, AutoUpdateAction::Restart, tooltip, false};
        case Kind::Failed:
            return UpdateButtonRow{"Update failed",         "alert-triangle", true,
                                   AutoUpdateAction::Retry, std::nullopt,     false};
    }
    // Every kind listed above returns from the switch; this covers a value outside them and gives
    // the function a result on every path.
    return std::nullopt;
}

// The order of the tests decides: active wins over unlocked, and unlocked over the remembered
// state. An account that is both active and unlocked therefore gets "Active" and opens the
// dashboard instead of switching to itself. The two locked cases look the same in the menu and
// differ in their click: a full sign-in or the unlock dialog.
AccountRowState account_row_state(const session::Account& account, bool is_active, bool is_unlocked) {
    if (is_active) return {"Active", "check", AccountRowAction::OpenDashboard};
    if (is_unlocked) return {"Unlocked", std::nullopt, AccountRowAction::Switch};
    if (account.remembered_access_state == session::RememberedAccessState::FullLoginRequired) {
        return {"Locked", "lock", AccountRowAction::SignInAgain};
    }
    return {"Locked", "lock", AccountRowAction::Unlock};
}

MainShell MainShell::create(ui::Context<MainShell>& cx) {
    ui::App& app = cx.app();
    // The palette first, then the vault page and the tab model around it, then the shell itself: code that reaches
    // one of them through its global finds this shell's.
    auto palette = app.make_entity<ui_primitives::cmdk::Cmdk>([&](auto&) { return screens::app::cmdk(app); });
    app.set_global(ui_primitives::cmdk::CmdkGlobal{palette});

    // The vault page is made before the tab manager because the one fixed tab, at index 0, holds
    // its view.
    auto vault_view = app.make_entity<VaultView>([](ui::Context<VaultView>& c) { return VaultView(c); });
    std::vector<components::tabs::Tab> fixed;
    fixed.push_back(components::tabs::Tab{components::tabs::TabIcon::named("vault"),
                                          components::tabs::shared_string("Vault"), ui::AnyView(vault_view), 0});
    auto tab_manager = app.make_entity<components::tabs::TabManager>(
        [&](auto&) { return components::tabs::TabManager(std::move(fixed)); });
    components::tabs::install_tab_manager(tab_manager, app);

    // The handle is published before the MainShell value is built further down, so code that runs
    // between here and the return must not read the shell through it.
    app.set_global(MainShellHandle{cx.entity()});

    std::optional<ui::Subscription> updater;
    // The updater global is optional. When it is there, each of its notifications redraws the
    // shell, and titlebar() then reads the new status; when it is absent, the subscription stays
    // empty and no update button is drawn.
    if (const auto* global = app.try_global<AutoUpdaterGlobal>()) {
        updater = cx.observe(global->entity,
                             [](MainShell&, const ui::Entity<AutoUpdater>&, ui::Context<MainShell>& c) { c.notify(); });
    }

    auto indicator =
        app.make_entity<SyncIndicator>([](ui::Context<SyncIndicator>& c) { return SyncIndicator::create(c); });
    auto settings = app.make_entity<SettingsView>([](ui::Context<SettingsView>& c) { return SettingsView::create(c); });
    // Escape in the settings (outside a recording) hides the overlay the way the close button does.
    settings.update(app, [](SettingsView& view, ui::Context<SettingsView>&) {
        // Closing goes through the free function and the global handle, so the settings view holds
        // no reference back to the shell that owns it.
        view.set_on_close([](ui::Window&, ui::App& a) { screens::app::set_settings_visible(a, false); });
    });

    MainShell shell(std::move(tab_manager), std::move(vault_view), std::move(palette), std::move(indicator),
                    std::move(settings));
    shell.updater_subscription_ = std::move(updater);
    return shell;
}

// Switches the state at once and leaves the focus change to a deferred call, while render() fades
// the overlay in or out. The deferred calls hold the settings view weakly, so a pending one does
// not keep it alive.
void MainShell::set_settings_visible(bool visible, ui::Context<MainShell>& cx) {
    ui::WeakEntity<SettingsView> settings = settings_view_.downgrade();
    if (visible) {
        // Runs on the change from hidden to shown, not on a repeated open. A second open while the
        // overlay is up would otherwise reset the page in use and overwrite the remembered focus
        // with one inside the overlay.
        if (!settings_visible_) {
            settings_view_.update(cx.app(), [](SettingsView& view, ui::Context<SettingsView>& c) { view.reset(c); });
            focus_before_settings_.reset();
            if (std::shared_ptr<ui::Window> window = ui::active_window(cx.app())) {
                if (std::optional<ui::FocusHandle> focused = window->focused()) {
                    // Held weakly, so remembering the focus does not keep an element alive that
                    // goes away while the settings are open; blur_settings then finds nothing to
                    // upgrade and clears the focus instead.
                    focus_before_settings_ = focused->downgrade();
                }
            }
        }
        settings_visible_ = true;
        cx.notify();
        cx.defer([settings](ui::App& app) { focus_settings(settings, app); });
        return;
    }
    settings_visible_ = false;
    cx.notify();
    // The exchange hands the remembered focus to the deferred call and empties the member, so a
    // second close has no old focus to restore, and an open that follows at once can store its
    // own.
    cx.defer([settings, previous = std::exchange(focus_before_settings_, std::nullopt)](ui::App& app) {
        blur_settings(settings, previous, app);
    });
}

ui::AnyElement MainShell::render(ui::Window& window, ui::Context<MainShell>& cx) {
    ui::App& app = cx.app();
    // The window buttons are drawn by the root view, in the gap the title bar leaves: once per shell they move to
    // the middle of this taller bar.
    if (!traffic_lights_placed_) {
        kit::place_window_buttons(app, kit::main_shell_window_buttons());
        traffic_lights_placed_ = true;
    }

    // The target is 1 while the settings are shown and 0 otherwise, and the transition moves the
    // value towards it over several frames. On closing, settings_visible_ is already false while
    // the opacity is still falling, so the drawing below goes by the opacity and not by the flag.
    // The clamp keeps the value a valid opacity.
    const float opacity =
        std::clamp(window.use_transition(ui::ElementId(kSettingsOverlayFadeId), 0.0f, settings_visible_ ? 1.0f : 0.0f,
                                         kSettingsFadeDuration, ui::ease_out_quint),
                   0.0f, 1.0f);
    shown_overlay_opacity_ = opacity;

    const theme::Theme& theme = theme::app_theme(app);
    ui::Div root = ui::div().id("main-shell").size_full().flex().flex_col().bg(theme.palette.background.to_hsla());
    // From this threshold up the overlay stands in for the main content, so the title bar and the
    // tabs are not built at all; below it they are drawn beneath the fading overlay.
    if (opacity < kMainContentThreshold) {
        root.child(titlebar(window, app)).child(ui::AnyElement(ui::view(tab_manager_)));
    }
    // The palette stays while the overlay covers everything: one opened over the settings must still be drawn
    // (it draws only its dialog), or an invisible palette would hold the focus.
    root.child(ui::AnyElement(ui::view(cmdk_)));
    // Added in every frame, whatever the opacity, because the account menu's rows open this same
    // dialog host and it must be in the tree to appear.
    root.child(ui::AnyElement(unlock_account_dialog_));
    // Left out entirely when faded out: the overlay spans the whole shell, so an invisible one
    // would still lie over the content.
    if (opacity > kOverlayThreshold) root.child(overlay(opacity, app));
    return ui::AnyElement(std::move(root));
}

ui::AnyElement MainShell::overlay(float opacity, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    ui::WeakEntity<SettingsView> settings = settings_view_.downgrade();
    kit::Button close =
        kit::ButtonExt::btn_variant(kit::button_cursor_style(kit::Button::keyed(ui::ElementId(kSettingsCloseId))),
                                    kit::ButtonVariant::Ghost)
            .rounded(ui::rems(0.5f))
            .padding(ui::rems(0.25f))
            .child(ui::AnyElement(Icon::named("xmark").text_color(theme.text_muted.to_hsla())))
            .on_click([settings](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                // A click can arrive while a key recording is running, which the Escape path
                // excludes, so the recording is ended before the overlay is hidden.
                if (auto view = settings.upgrade()) {
                    view->update(a, [](SettingsView& v, ui::Context<SettingsView>& c) { v.end_recording(c); });
                }
                screens::app::set_settings_visible(a, false);
            });
    kit::Titlebar header;
    header.h(ui::rems(2.5f))
        .bg(theme.border.to_hsla())
        .border_bottom(1)
        .border_color(theme.border_strong.to_hsla())
        .padding_left(ui::rems(5))
        .content_style(ui::style_refinement().padding_right(ui::rems(0.5f)).justify_end())
        .child(ui::AnyElement(std::move(close)));
    // The absolute box with zero insets covers the shell. Below the fixed header the settings take
    // the remaining height, and min_h of zero lets them shrink below their natural height instead
    // of growing past the window's bottom edge.
    return ui::AnyElement(
        ui::div()
            .id(kSettingsOverlayId)
            .absolute()
            .inset(ui::px(0))
            .flex()
            .flex_col()
            .opacity(opacity)
            .child(ui::AnyElement(std::move(header)))
            .child(ui::AnyElement(ui::div().flex_grow().flex_shrink().flex_basis(ui::px(0)).min_h(ui::px(0)).child(
                ui::AnyElement(ui::view(settings_view_))))));
}

ui::AnyElement MainShell::titlebar(ui::Window& window, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    const components::tabs::TabManager& tabs = tab_manager_.read(app);
    // Fixed tabs come first, so an active index below their count means the vault: with one fixed
    // tab, index 0 is the vault and index 1 is the first opened tab.
    const bool vault_active = tabs.active() < tabs.fixed();

    kit::Titlebar bar;
    bar.h(ui::rems(2.5f))
        .padding_left(ui::px(kit::kWindowButtonsWidth))
        .padding_right(ui::rems(0.5f))
        .border_bottom(1)
        .items_center();
    if (vault_active) {
        bar.bg(theme.border.to_hsla()).border_color(theme.border_strong.to_hsla());
    } else {
        // The border keeps its one-pixel width and just turns transparent, so the bar's layout
        // does not shift when the user moves between the vault and another tab.
        bar.border_color(ui::transparent_black());
    }
    components::tab_bar::TabBar strip(tab_manager_);
    strip.margin_right(ui::rems(0.5f));
    bar.child(ui::AnyElement(std::move(strip)));

    // flex_shrink_0 makes the tab strip give way when space runs short, not these buttons, and
    // occlude() keeps the pointer from reaching the title bar behind them.
    ui::Div group = ui::div().flex().flex_row().items_center().flex_shrink_0().gap(ui::rems(0.5f)).occlude();
    if (const auto* global = app.try_global<AutoUpdaterGlobal>()) {
        if (std::optional<UpdateButtonRow> row = update_button_row(global->entity.read(app))) {
            const ui::Hsla icon_colour = (row->warning_icon ? theme.palette.yellow : theme.text_muted).to_hsla();
            ui::AnyElement leading =
                row->icon ? ui::AnyElement(Icon::named(*row->icon).size(ui::rems(0.75f)).text_color(icon_colour))
                          : ui::AnyElement(kit::loading_spinner(ui::rems(0.75f), theme.palette.yellow.to_hsla()));
            kit::Button button = kit::button_cursor_style(kit::Button::keyed(ui::ElementId(kUpdateButtonId)))
                                     .text_size(ui::rems(0.75f))
                                     .h(ui::rems(1.5f))
                                     .padding_x(ui::rems(0.5f))
                                     .gap(ui::rems(0.25f))
                                     .rounded(ui::rems(0.375f));
            button = kit::ButtonExt::btn_variant(std::move(button), kit::ButtonVariant::Secondary);
            if (row->tooltip) button = kit::ButtonExt::with_tooltip(std::move(button), *row->tooltip);
            button.child(std::move(leading)).child(ui::AnyElement(ui::text(row->label))).disabled(row->disabled);
            // The action is copied from the row drawn in this frame; a change of the updater's
            // status redraws the bar and so replaces the handler along with the label.
            button.on_click([action = row->action](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                services::auto_update::run_action(action, a);
                w.stop_propagation();
            });
            group.child(ui::AnyElement(std::move(button)));
        }
    }
    // The indicator's entity lives as long as the shell; on other tabs it is merely not drawn, so
    // its state carries over when the vault tab returns.
    if (vault_active) group.child(ui::AnyElement(ui::view(sync_indicator_)));
    group.child(account_menu(window, app));
    bar.child(ui::AnyElement(std::move(group)));
    return ui::AnyElement(std::move(bar));
}

namespace {

// A row for each remembered account, most recently used first, each with what a click on it does.
std::vector<kit::AppDropdownItem> account_rows(ui::App& app,
                                               const ui::SharedCell<std::optional<quorvane_core::Uuid>>& target,
                                               const auth::UnlockAccountDialogHost& dialog) {
    std::vector<kit::AppDropdownItem> rows;
    const auto* auth = app.try_global<session::AuthState>();
    if (auth == nullptr) return rows;
    const theme::Theme& theme = theme::app_theme(app);
    const ui::Hsla muted = theme.text_muted.to_hsla();
    const quorvane_core::Uuid active_id = auth->account.id;
    // Numbers the rows from 0 and becomes part of their element ids, so that two accounts do not
    // share an id.
    std::uint64_t position = 0;
    for (const session::Account& account : session::list_remembered_accounts(app)) {
        const AccountRowState state =
            account_row_state(account, account.id == active_id, session::is_account_unlocked(app, account.id));
        kit::AppDropdownItem item;
        item.entry().child(components::avatar::Avatar::of(account));
        // The entry draws its built children after its fixed ones, so the name and the mark that follows it are
        // both built, in that order.
        // An account on a server of its own says which; one on the build's default says nothing.
        std::optional<std::string> server;
        // The result has three outcomes: a read error is logged and the row still appears without
        // a server line, an empty value adds no line, and a recorded server shows its base URL.
        if (auto recorded = session::recorded_account_server(app, account.id); !recorded) {
            QLOG_ERROR("quorvane::screens::app", "failed to read the account's server: {}", recorded.error());
        } else if (*recorded) {
            server = (*recorded)->base_url;
        }
        // This builder runs after the loop has moved on, so it captures copies and not the account
        // reference, and it reads the theme again from the app it is given.
        item.entry().child_dyn(
            [username = account.username, badge = state.badge, server, position](ui::App& a) -> ui::AnyElement {
                const ui::Hsla muted_text = theme::app_theme(a).text_muted.to_hsla();
                auto lines = ui::div()
                                 .id(ui::ElementId(kAccountRowNameId, position))
                                 .flex()
                                 .flex_col()
                                 .min_w(ui::px(0))
                                 .line_height(ui::LineHeight::times(1.25f))
                                 .child(ui::AnyElement(ui::text(username)))
                                 .child(ui::AnyElement(ui::div()
                                                           .text_size(ui::rems(0.75f))
                                                           .text_color(muted_text)
                                                           .child(ui::AnyElement(ui::text(badge)))));
                if (server) {
                    lines.child(ui::AnyElement(ui::div()
                                                   .id(ui::ElementId(kAccountRowServerId, position))
                                                   .text_size(ui::rems(0.75f))
                                                   .text_color(muted_text)
                                                   .child(ui::AnyElement(ui::text(*server)))));
                }
                return ui::AnyElement(std::move(lines));
            });
        // An unlocked but inactive account has no mark. The active one gets a green check; both
        // locked kinds get a muted lock.
        if (state.trailing_icon) {
            const ui::Hsla colour =
                state.action == AccountRowAction::OpenDashboard ? theme.palette.green.to_hsla() : muted;
            item.entry().child_dyn([icon = *state.trailing_icon, colour, position](ui::App&) -> ui::AnyElement {
                return ui::AnyElement(ui::div()
                                          .id(ui::ElementId(kAccountRowMarkId, position))
                                          .flex()
                                          .flex_shrink_0()
                                          .child(ui::AnyElement(Icon::named(icon).text_color(colour))));
            });
        }
        // Advanced only after both builders have captured it, so the name, server and mark of one
        // row share a number: 0 for the first account, 1 for the second.
        ++position;
        // The action was settled when the row was built, so a click does what the row's badge
        // promised. Failures to open the dashboard or to switch are logged and change nothing else
        // here.
        item.on_click([action = state.action, id = account.id, username = account.username, target, dialog](
                          ui::Window& w, ui::App& a) {
            switch (action) {
                case AccountRowAction::OpenDashboard:
                    if (auto opened = ui::open_url(a, screens::settings::site_url(screens::settings::kProfilePath));
                        !opened) {
                        QLOG_ERROR("quorvane::screens::app", "failed to open dashboard: {}", opened.error());
                    }
                    break;
                case AccountRowAction::Switch:
                    if (auto switched = session::switch_account(a, id); !switched) {
                        QLOG_ERROR("quorvane::screens::app", "failed to switch account: {}", switched.error());
                    }
                    break;
                case AccountRowAction::SignInAgain:
                    // Passes this row's user name along, where the "Add account" entry passes
                    // none.
                    session::begin_add_account(a, username);
                    break;
                case AccountRowAction::Unlock:
                    *target.borrow_mut() = id;
                    // The target cell is written first, so it already names this account when the
                    // dialog opens.
                    dialog.open(id, w, a);
                    break;
            }
        });
        rows.push_back(std::move(item));
    }

    return rows;
}

}  // namespace

ui::AnyElement MainShell::account_menu(ui::Window&, ui::App& app) {
    kit::AppDropdownMenu menu = kit::dropdown_menu().id(kAccountMenuId).trigger([](ui::App&, bool) {
        return kit::button_cursor_style(kit::Button::keyed(ui::ElementId(kAccountButtonId)))
            .rounded(ui::px(9999))
            .child(ui::AnyElement(components::avatar::Avatar::active()));
    });
    const auto* auth = app.try_global<session::AuthState>();
    // Without a signed-in state the avatar button is still returned, but its menu has no rows or
    // entries.
    if (auth == nullptr) return ui::AnyElement(std::move(menu));

    const theme::Theme& theme = theme::app_theme(app);
    const ui::Hsla muted = theme.text_muted.to_hsla();
    // The remembered accounts are read from the database and the device's secure store: when the menu opens, not
    // at every frame of the window (a tab switch, a key's echo).
    menu.leading_children([target = unlock_account_target_, dialog = unlock_account_dialog_](ui::App& a) {
        return account_rows(a, target, dialog);
    });

    // This and "Lock all" are built apart from the chain below because shortcut_command wraps a
    // finished entry together with its label and command name.
    auto settings_entry =
        kit::AppDropdownItem().child(Icon::named("gear").text_color(muted)).on_click([](ui::Window&, ui::App& a) {
            screens::app::set_settings_visible(a, true);
        });
    auto lock_all_entry = kit::AppDropdownItem()
                              .child(Icon::named("lock").text_color(theme.palette.red.to_hsla()))
                              .destructive(true)
                              .on_click([](ui::Window&, ui::App& a) { session::lock_all(a); });
    menu.child(kit::AppDropdownItem()
                   .child(Icon::named("plus").text_color(muted))
                   .child("Add account")
                   .on_click([](ui::Window&, ui::App& a) { session::begin_add_account(a, std::nullopt); }))
        .separator()
        .child(kit::shortcut_command(std::move(settings_entry), "Settings", "app.settings.open"))
        .child(kit::AppDropdownItem()
                   .child(Icon::named("palette").text_color(muted))
                   .child("Theme")
                   .on_click([](ui::Window&, ui::App& a) {
                       ui_primitives::cmdk::CmdkBinding::open_cmdk_page(a, cmdk_theme_page());
                   }))
        .separator()
        .child(kit::AppDropdownItem()
                   .child(Icon::named("lock").text_color(muted))
                   .child("Lock")
                   .on_click([](ui::Window&, ui::App& a) {
                       // Checked again at the click although the menu was built with the state
                       // present: the session can end in between, and the active account is read
                       // from it here.
                       if (a.has_global<session::AuthState>()) session::lock_account(a, session::account(a).id);
                   }))
        .child(kit::shortcut_command(std::move(lock_all_entry), "Lock all", "app.account.lock"));
    return ui::AnyElement(std::move(menu));
}

// The way in for callers that hold no shell: the settings key, the menu entry, the close button
// and the session reset. After remove_main_shell has dropped the handle, the call does nothing, so
// the settings key has no effect on the unlock screen.
void set_settings_visible(ui::App& app, bool visible) {
    const auto* handle = app.try_global<MainShellHandle>();
    if (handle == nullptr) return;
    // Copied out of the global before the update, so the shell stays alive and reachable even if
    // the handle is removed while the update runs.
    const ui::Entity<MainShell> shell = handle->shell;
    shell.update(app, [visible](MainShell& s, ui::Context<MainShell>& cx) { s.set_settings_visible(visible, cx); });
}

void register_main_shell_route(router::Router<AppRoute>& r) {
    // Entering this route through the router runs create(), and with it the setting of the globals
    // that the hooks below read and remove.
    r.register_view<MainShell>(AppRoute::MainShell, [](ui::Context<MainShell>& cx) { return MainShell::create(cx); });
}

void install_session_view_hooks(ui::App& app) {
    session::SessionViewHooks hooks;
    hooks.navigate = [](ui::App& a, session::SessionRoute route, session::RouteTransition transition) {
        // The authentication and syncing routes are matched by name; any other session route leads
        // to the main shell.
        const AppRoute to = route == session::SessionRoute::AuthenticationShell ? AppRoute::AuthShell
                            : route == session::SessionRoute::Syncing           ? AppRoute::SyncingScreen
                                                                                : AppRoute::MainShell;
        // Replace puts the new route in place of the current one, so going back does not return to
        // a screen the session has left.
        router::RouterExt::router<AppRoute>(a).navigate_with_transition(to, router::NavigationKind::Replace,
                                                                        transition == session::RouteTransition::None
                                                                            ? router::RouteTransition::none()
                                                                            : router::RouteTransition::by_default(),
                                                                        a);
    };
    // Closes the tabs and hides the settings but keeps the shell and its globals, unlike
    // remove_main_shell, which takes the globals away.
    hooks.reset_main_shell = [](ui::App& a) {
        const auto* handle = a.try_global<MainShellHandle>();
        if (handle == nullptr) return;
        const ui::Entity<MainShell> shell = handle->shell;
        components::tabs::TabManagerHandle(shell.read(a).tab_manager()).close_all(a);
        set_settings_visible(a, false);
    };
    hooks.render_main_shell = [](ui::App& a) {
        const auto* handle = a.try_global<MainShellHandle>();
        if (handle == nullptr) return;
        const ui::Entity<MainShell> shell = handle->shell;
        // Nothing is changed in the shell; notify alone makes it draw again and pick up the
        // current account, tabs and theme.
        shell.update(a, [](MainShell&, ui::Context<MainShell>& cx) { cx.notify(); });
    };
    // The palette and the tab model go with the shell: left in their globals, a command's key pressed on the
    // unlock screen would open a hidden tab (a local shell typing goes to, unseen) or a palette over the vault.
    hooks.remove_main_shell = [](ui::App& a) {
        (void)a.remove_global<MainShellHandle>();
        (void)a.remove_global<ui_primitives::cmdk::CmdkGlobal>();
        (void)a.remove_global<components::tabs::TabManagerGlobal>();
    };
    app.set_global(std::move(hooks));
}

void register_main_shell_actions(ui::App& app) {
    ui::on_app_action<services::keybindings::OpenSettings>(
        app,
        [](const services::keybindings::OpenSettings&, ui::App& a) { screens::app::set_settings_visible(a, true); });
}

}  // namespace quorvane::screens::app
