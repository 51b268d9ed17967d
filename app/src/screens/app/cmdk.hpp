#pragma once
// The application's command palette: the library's palette in the application look, with its nine root commands
// and the hint footer, and the three pages the root opens (hosts, snippets, themes). The main shell builds it once
// per shell and installs it as `CmdkGlobal`; the page builders also serve the actions that open a page directly.
//
//     auto palette = app.make_entity<ui_primitives::cmdk::Cmdk>([&](auto&) { return cmdk(app); });
//     app.set_global(ui_primitives::cmdk::CmdkGlobal{palette});
//
// UI thread only.

#include <string_view>
#include <utility>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"

namespace quorvane::screens::app {

// The labels of the root commands, in palette order.
inline constexpr std::string_view kConnectToHostLabel = "Connect to host...";
inline constexpr std::string_view kInsertSnippetLabel = "Insert snippet...";
inline constexpr std::string_view kThemeSelectorLabel = "Open theme selector...";
inline constexpr std::string_view kOpenSettingsLabel = "Open settings";
inline constexpr std::string_view kCheckForUpdatesLabel = "Check for Updates...";
inline constexpr std::string_view kOpenLocalTerminalLabel = "Open a local terminal";
inline constexpr std::string_view kRevealLogsLabel = "Reveal logs in file manager";
inline constexpr std::string_view kLockAccountLabel = "Lock account";
inline constexpr std::string_view kLockAllAccountsLabel = "Lock all accounts";

// One hint of the footer: what a key does and its glyphs ("Run", "⏎").
using CmdkHint = std::pair<std::string_view, std::string_view>;

// The palette with its look, the nine root commands and the root footer ("Run", "⏎").
ui_primitives::cmdk::Cmdk cmdk(ui::App& app);
// The hint row at the palette's bottom, hints in the given order at its right end.
ui::AnyElement cmdk_footer(ui::App& app, const std::vector<CmdkHint>& hints);

// Every vault host in the hosts sort mode; choosing one opens its SSH tab or focuses the one already open.
ui_primitives::cmdk::cmd::CmdkPage cmdk_hosts_page();
// Every vault snippet in the snippets sort mode, previewed on one line; Enter runs it in the active terminal,
// shift-Enter pastes it.
ui_primitives::cmdk::cmd::CmdkPage cmdk_snippets_page();
// Every built-in theme, the one shown first; the highlight previews a theme in the whole window, choosing one saves
// it in the field the theme mode and the desktop's appearance select, and leaving the page otherwise shows the
// saved theme again.
ui_primitives::cmdk::cmd::CmdkPage cmdk_theme_page();

// The application-wide handlers of the actions that open the hosts, snippets and theme pages directly (no root
// page behind them), in the window that is active.
void register_cmdk_page_actions(ui::App& app);

}  // namespace quorvane::screens::app
