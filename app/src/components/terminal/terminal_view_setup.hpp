#pragma once
// What every terminal view of the application gets, local shells and SSH sessions alike: the theme's palette, the
// find bar, the completion panel, the themed scrollbar, the selection's corner radius, the grid insets, and the
// font, size, bold and menu callbacks that read the preferences at every render. UI thread only.

#include "terminal_ui/view/terminal_view.hpp"

namespace ui {
class App;
}

namespace quorvane::components::terminal {

// Corner radius of the selection while rounded selection is on.
inline constexpr float kRoundedSelectionRadius = 6;
// The grid's insets from the view's edges: none at the top, where the tab strip already leaves room.
inline constexpr terminal_ui::view::TerminalPadding kTerminalGridInsets{0, 8, 8, 8};

// Palette, find bar, completion panel, scrollbar style, selection radius and insets.
terminal_ui::view::TerminalView terminal_view(ui::App& app, terminal_ui::view::TerminalView view);

// The font (the preferred family with the terminal fallbacks), font size and bold-as-bright providers, read from
// the preferences at every render, and the terminal context menu.
void install_preference_providers(terminal_ui::view::TerminalView& view);

}  // namespace quorvane::components::terminal
