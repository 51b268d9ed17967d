#pragma once
// The right-click menu of every terminal tab: the terminal's menu (copy, paste, select all, clear, and for a link
// open and copy) with each terminal entry showing its keys, "Clear" showing whatever the user bound to the
// clear-terminal command when the menu opens. UI thread only.

#include <string>
#include <vector>

#include "terminal_ui/view/context_menu.hpp"
#include "terminal_ui/view/terminal_config.hpp"

namespace ui {
class App;
}

namespace quorvane::components::terminal {

// The keys shown at the right of an entry: the terminal's own copy, paste and select-all keys, the effective keys of
// "app.terminal.clear" ("Unbound" without any), nothing for the link entries.
std::optional<std::string> terminal_menu_key_text(terminal_ui::view::TerminalMenuCommand command, ::ui::App& app);

// The builder the terminal tabs install on their views; every opening builds a new menu.
terminal_ui::view::TerminalContextMenuBuilder terminal_context_menu_builder();

}  // namespace quorvane::components::terminal
