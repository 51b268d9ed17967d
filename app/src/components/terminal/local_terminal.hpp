#pragma once
// Local shell tabs: opening one (titled "Terminal", the shell on a pseudo-terminal of its own, closing itself when
// the shell ends), the terminal view of the active tab, and sending text into it. UI thread only.

#include <memory>
#include <optional>
#include <string_view>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "terminal_ui/view/terminal_view.hpp"

namespace ui {
class App;
}

namespace quorvane::components::terminal {

inline constexpr std::string_view kLocalTerminalTitle = "Terminal";
inline constexpr std::string_view kLocalTerminalIcon = "square-terminal";
inline constexpr std::string_view kOpenTerminalFailedTitle = "Could not open a terminal";

// Empty until the tab is open; shared by an opener with its tab's content, which acts on its own tab through it.
using TabIdCell = std::shared_ptr<std::optional<tabs::TabId>>;

// Opens a local shell in a new active tab. A terminal that cannot start opens no tab: the failure is logged and shown
// as an error toast with its outermost message.
void open_terminal_tab(ui::App& app);

// The terminal view of the active tab, or none (the vault page, no tab model, no active tab).
std::optional<ui::Entity<terminal_ui::view::TerminalView>> active_terminal_view(ui::App& app);

// Pastes `text` into the active terminal, or with `run` types it as a command line (a newline added when missing);
// nothing without an active terminal.
void send_text_to_active_terminal(ui::App& app, std::string_view text, bool run);

// The application-wide handler of the open-local-terminal action; it does nothing while no tab model is installed
// (before the main shell exists).
void register_terminal_tab_actions(ui::App& app);

}  // namespace quorvane::components::terminal
