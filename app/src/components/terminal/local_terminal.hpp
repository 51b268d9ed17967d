#pragma once
// Local shell tabs: opening one (titled "Terminal", the shell on a pseudo-terminal of its own, closing itself when
// the shell ends), the terminal view of the active tab, and sending text into it. UI thread only.
//
// The command palette ("Open a local terminal") and the hosts page call `open_terminal_tab`; the snippet page calls
// `send_text_to_active_terminal` and `active_terminal_view`. SSH tabs open through `open_ssh_terminal`
// ("quorvane/components/terminal/ssh_terminal.hpp").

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

// Opens a local shell in a new active tab. A terminal that cannot start opens no tab: the failure is logged and shown
// as an error toast with its outermost message.
void open_terminal_tab(::ui::App& app);

// The terminal view of the active tab: a local shell's, or an SSH session's while it is Ready; none otherwise (the
// vault page, a session connecting, failed or closed, no tab model, no active tab).
std::optional<::ui::Entity<terminal_ui::view::TerminalView>> active_terminal_view(::ui::App& app);

// Pastes `text` into the active terminal, or with `run` types it as a command line (a newline added when missing);
// nothing without an active terminal.
void send_text_to_active_terminal(::ui::App& app, std::string_view text, bool run);

// The application-wide handlers of the tab actions (open a local terminal, next, previous and close tab), which do
// nothing while no tab model is installed (before the main shell exists), and the duplicators of "Duplicate Tab"
// for local and SSH tabs.
void register_terminal_tab_actions(::ui::App& app);

}  // namespace quorvane::components::terminal
