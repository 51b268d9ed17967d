/*
 * Binds application-wide actions to their effects: locking the account, quitting, showing the log
 * folder, starting an update check, and passing copy, paste and select-all on to a terminal. The
 * handlers capture nothing and work only on the `ui::App` they are called with, so none of them
 * holds on to a screen or window. The update check has a registration of its own; an app that
 * wants all of these actions has to call both registering functions.
 */
#include "quorvane/services/actions/handlers.hpp"

#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/logs/logs.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/input/actions.hpp"

namespace quorvane::services::actions {
namespace {

using keybindings::CheckForUpdates;
using keybindings::CloseTab;
using keybindings::LockAccount;
using keybindings::NextTab;
using keybindings::OpenHostsCmdk;
using keybindings::OpenLocalTerminal;
using keybindings::OpenSettings;
using keybindings::OpenSnippetsCmdk;
using keybindings::OpenThemeSelector;
using keybindings::PrevTab;
using keybindings::Quit;
using keybindings::RevealLogs;

// Dispatches the terminal's action in the active window from the focused element (or the root): a focused terminal
// view answers it, anything else lets it go unhandled.
template <class TerminalAction>
void forward_to_terminal(ui::App& app) {
    // The shared pointer keeps the window object alive until the dispatch returns, even if the
    // action closes the window. With no active window the action is dropped.
    std::shared_ptr<ui::Window> window = ui::active_window(app);
    if (!window) return;
    window->dispatch_action(TerminalAction{});
}

}  // namespace

void register_check_for_updates_handler(ui::App& app) {
    ui::on_app_action<CheckForUpdates>(app,
                                       [](const CheckForUpdates&, ui::App& a) { auto_update::check_for_updates(a); });
}

// Both failures end in the log and the caller is told nothing. Without a directory there is
// nothing to open, so that is logged as an error and ends the call; a folder that is known but
// cannot be shown is only a warning that names it.
void reveal_logs(ui::App& app) {
    auto directory = logs::logs_dir();
    if (!directory) {
        QLOG_ERROR("quorvane::services::actions", "failed to resolve logs directory: {}", directory.error().message());
        return;
    }
    if (auto revealed = ui::reveal_path(app, directory->string()); !revealed) {
        QLOG_WARN("quorvane::services::actions", "failed to reveal {}: {}", directory->string(),
                  revealed.error().message());
    }
}

void register_action_handlers(ui::App& app) {
    // The main shell, its tab manager and the command palette come with the screens that own them; until one of
    // them exists these actions have nothing to act on, which the handlers below express by doing nothing.
    ui::on_app_action<OpenSettings>(app, [](const OpenSettings&, ui::App&) {});
    ui::on_app_action<LockAccount>(app, [](const LockAccount&, ui::App& a) { session::lock_all(a); });
    ui::on_app_action<CloseTab>(app, [](const CloseTab&, ui::App&) {});
    ui::on_app_action<NextTab>(app, [](const NextTab&, ui::App&) {});
    ui::on_app_action<PrevTab>(app, [](const PrevTab&, ui::App&) {});
    ui::on_app_action<OpenThemeSelector>(app, [](const OpenThemeSelector&, ui::App&) {});
    ui::on_app_action<OpenLocalTerminal>(app, [](const OpenLocalTerminal&, ui::App&) {});
    ui::on_app_action<OpenHostsCmdk>(app, [](const OpenHostsCmdk&, ui::App&) {});
    ui::on_app_action<OpenSnippetsCmdk>(app, [](const OpenSnippetsCmdk&, ui::App&) {});
    ui::on_app_action<RevealLogs>(app, [](const RevealLogs&, ui::App& a) { reveal_logs(a); });
    ui::on_app_action<Quit>(app, [](const Quit&, ui::App& a) { a.quit(); });
    // The action changes type on the way: `SingleLineCopy` comes in and the terminal's own `Copy`
    // goes out. As another type is dispatched, this handler does not trigger itself. Paste and
    // select-all below work the same way.
    ui::on_app_action<ui_primitives::input::SingleLineCopy>(
        app, [](const ui_primitives::input::SingleLineCopy&, ui::App& a) {
            forward_to_terminal<terminal_ui::view::Copy>(a);
        });
    ui::on_app_action<ui_primitives::input::SingleLinePaste>(
        app, [](const ui_primitives::input::SingleLinePaste&, ui::App& a) {
            forward_to_terminal<terminal_ui::view::Paste>(a);
        });
    ui::on_app_action<ui_primitives::input::SingleLineSelectAll>(
        app, [](const ui_primitives::input::SingleLineSelectAll&, ui::App& a) {
            forward_to_terminal<terminal_ui::view::SelectAll>(a);
        });
}

}  // namespace quorvane::services::actions
