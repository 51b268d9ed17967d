#pragma once
// Opening a vault host in an SSH tab: the credentials from the vault, the session with the application's lifecycle
// hook, the SSH backend with its two threads, the terminal over it, its view, the SSH view with its channels, and
// the tab. With `focus_existing` a tab already showing that host is brought to the front instead; tabs are matched
// by the host's item id among SSH tabs only, never by title, so two hosts of one name (or a host named like another
// tab) never share a session.
//
// The terminal-wide settings (initial size, history and colour answers, fonts, menu and look, whether completion is
// on) come from `SshTerminalSetupSource`, read when a tab is built, so that a reconnect picks up changed preferences.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "terminal_ui/runtime/config.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/terminal_view.hpp"

namespace quorvane::components::ssh::view {

struct SshTerminalSetup {
    terminal_ui::runtime::TerminalGeometry size;
    // Only the history lines and the colour answers matter to an SSH terminal (it has no local shell).
    terminal_ui::runtime::TerminalRuntimeConfig runtime;
    // Command completion on this tab: the shell companion step, the completion provider.
    bool autocomplete_enabled = false;
    std::optional<terminal_ui::view::TerminalAutocompleteProvider> completion_provider;
    // The sorted completion spec names (listed whether completion is on or not).
    std::vector<std::string> spec_names;
    // Puts the shared look, fonts and menu on the new view, as for every terminal view.
    std::function<void(terminal_ui::view::TerminalView&, ::ui::App&)> finish_view;
};
using SshTerminalSetupSource = std::function<SshTerminalSetup(::ui::App&)>;

inline constexpr std::string_view kOpenSshTerminalFailedTitle = "Could not open an SSH terminal";

// Opens (or focuses) the host's tab. Credentials that do not resolve open and focus nothing: the failure is logged
// ("Failed to resolve SSH auth for '{}': {}"). A terminal or session that cannot start opens no tab: the failure is
// logged and shown as an error toast with its outermost message.
void open_ssh_terminal_with(::ui::App& app, services::vault::types::VaultItem<services::vault::types::SshHost> host,
                            bool focus_existing, const SshTerminalSetupSource& setup);

}  // namespace quorvane::components::ssh::view
