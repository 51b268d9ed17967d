#pragma once
// Opening a vault host in an SSH tab with everything a terminal tab of this program gets: the preferences' size,
// history and colour answers, the fonts, menu, find bar, palette and completion panel of every terminal view, the
// completion provider while completion is on when the tab opens, and the completion spec names for the session's
// discovery of the host's commands. The hosts page and the command palette call it with `focus_existing` on (a tab
// already showing that host comes to the front instead), "Duplicate Tab" with it off. UI thread only.

#include "quorvane/components/ssh/view/ssh_tab_opener.hpp"
#include "quorvane/services/vault/types.hpp"

namespace ui {
class App;
}

namespace quorvane::components::terminal {

// What an SSH tab is built from, read from the preferences and the theme at the moment it opens (a reconnect reads
// them again).
ssh::view::SshTerminalSetup ssh_terminal_setup(::ui::App& app);

// Opens the host's tab, or with `focus_existing` activates the tab already showing that host (matched by the host's
// item id, never by title). Credentials that do not resolve open and focus nothing (logged); a session that cannot
// start opens no tab (logged, and shown as an error toast).
void open_ssh_terminal(::ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host,
                       bool focus_existing);

}  // namespace quorvane::components::terminal
