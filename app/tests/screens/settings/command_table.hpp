#pragma once
// The application's command table as the settings screen reads it, in table order: the data the keymap filter and
// the sidebar's categories are tested against.

#include <vector>

#include "quorvane/screens/settings/search.hpp"

namespace quorvane::screens::settings::testing {

inline std::vector<CommandTexts> command_table() {
    return {
        {"app.command_palette.toggle", "Command palette", "Open the command palette.", "General"},
        {"app.settings.open", "Open settings", "Open the account settings overlay.", "General"},
        {"app.account.lock", "Lock all accounts", "Lock every unlocked account on this device.", "Account"},
        {"app.tab.close", "Close tab", "Close the active tab.", "Tabs"},
        {"app.tab.next", "Next tab", "Focus the next tab.", "Tabs"},
        {"app.tab.prev", "Previous tab", "Focus the previous tab.", "Tabs"},
        {"app.theme.open_selector", "Open theme selector", "Open the theme picker in the command palette.",
         "Appearance"},
        {"app.terminal.open_local", "Open local terminal", "Open a new local terminal tab.", "General"},
        {"app.hosts.open_cmdk", "Open host picker", "Open the hosts page in the command palette.", "Hosts"},
        {"app.snippets.open_cmdk", "Open snippet picker",
         "Open the snippets page in the command palette to paste or run a snippet.", "Snippets"},
        {"app.logs.reveal", "Reveal logs in file manager", "Show the Quorvane diagnostic log file.", "General"},
        {"app.terminal.clear", "Clear terminal", "Clear the active terminal output.", "Terminal"},
    };
}

}  // namespace quorvane::screens::settings::testing
