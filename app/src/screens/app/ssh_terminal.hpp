#pragma once
// Opening a vault host's SSH tab with the terminal setup every application terminal shares (size, history and
// colour answers, fonts, menu and look from the preferences and the theme, completion when it is on). UI thread only.

#include "quorvane/services/vault/types.hpp"

namespace ui {
class App;
}

namespace quorvane::screens::app {

// Opens the host's SSH tab; with `focus_existing` a tab already showing that host is brought forward instead.
void open_ssh_terminal(ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host,
                       bool focus_existing);

}  // namespace quorvane::screens::app
