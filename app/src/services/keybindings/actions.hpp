#pragma once
// The application's own actions: what its commands, its menus and the palette dispatch. The application-wide handlers
// that run them live with the services they drive (services/actions).

#include "ui_framework/input/action.hpp"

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
// The menu's "Check for Updates…" item; the updater's handler answers it.
UI_ACTION(CheckForUpdates, "auto_update::CheckForUpdates");

}  // namespace quorvane::services::keybindings
