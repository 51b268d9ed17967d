#pragma once
// The application's own actions and the application-wide handlers that run them whichever screen is showing, once no
// focused element has handled the action.

#include "ui_framework/input/action.hpp"

namespace ui {
class App;
}

namespace quorvane::services::keybindings {

UI_ACTION(Quit, "app::Quit");
UI_ACTION(OpenSettings, "app::OpenSettings");
UI_ACTION(LockAccount, "app::LockAccount");
UI_ACTION(CloseTab, "app::CloseTab");
UI_ACTION(NextTab, "app::NextTab");
UI_ACTION(PrevTab, "app::PrevTab");
UI_ACTION(OpenThemeSelector, "app::OpenThemeSelector");
UI_ACTION(OpenLocalTerminal, "app::OpenLocalTerminal");
UI_ACTION(OpenHostsCmdk, "app::OpenHostsCmdk");
UI_ACTION(OpenSnippetsCmdk, "app::OpenSnippetsCmdk");
UI_ACTION(RevealLogs, "app::RevealLogs");

// The updater's check ("auto_update::CheckForUpdates").
void register_check_for_updates_handler(ui::App& app);

// The handlers of the application's actions, in this order: open settings, lock, close tab, next tab, previous tab,
// theme selector, local terminal, host picker, snippet picker, reveal logs, quit, then the Edit menu's copy, paste
// and select all (the single-line input's actions, which a focused input handles first) forwarded to the terminal.
void register_action_handlers(ui::App& app);

void reveal_logs(ui::App& app);

}  // namespace quorvane::services::keybindings
