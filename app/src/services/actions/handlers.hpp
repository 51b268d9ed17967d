#pragma once
// The application-wide handlers of the application's actions (services/keybindings/actions.hpp): they run them
// whichever screen is showing, once no focused element has handled the action.

namespace ui {
class App;
}

namespace quorvane::services::actions {

// The updater's check ("auto_update::CheckForUpdates").
void register_check_for_updates_handler(ui::App& app);

// The handlers of the application's actions, in this order: open settings, lock, close tab, next tab, previous tab,
// theme selector, local terminal, host picker, snippet picker, reveal logs, quit, then the Edit menu's copy, paste
// and select all (the single-line input's actions, which a focused input handles first) forwarded to the terminal.
void register_action_handlers(ui::App& app);

void reveal_logs(ui::App& app);

}  // namespace quorvane::services::actions
