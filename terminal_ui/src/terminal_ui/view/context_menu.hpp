#pragma once
// The terminal's right-click menu: which rows it has for the moment of the click (copy, paste, select all, clear,
// and for a link under the pointer the ways to follow or copy it), what following a link does, and the menu built
// from those rows. The view's own menu and the menus the terminal tabs install are this one menu, the tabs adding
// their key texts and look. UI thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "terminal_ui/view/terminal_config.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"

namespace terminal_ui::view {

enum class TerminalMenuCommand : std::uint8_t { Copy, Paste, SelectAll, Clear, OpenLink, CopyLink };

// One row: an entry, or a separator when `command` is none.
struct TerminalMenuRow {
    std::optional<TerminalMenuCommand> command;
    std::string_view label;
    bool enabled = true;
    friend bool operator==(const TerminalMenuRow&, const TerminalMenuRow&) = default;
};

// What following a link does: web and mail links go to the desktop's handler, file links show the file in the file
// manager (never run through whatever handles their type), and any other scheme is only offered for copying.
enum class LinkOpening : std::uint8_t { OpenWithDesktop, RevealFile, CopyOnly };
LinkOpening link_opening(std::string_view url);

// Follows a link as `link_opening` says; an error for a link that can only be copied or that the desktop refused.
quorvane_core::Result<void> open_terminal_link(ui::App& app, const std::string& url);

// The rows for a right-click: the four terminal entries ("Copy" enabled only with text selected), then with a link a
// separator, "Open Link" (unless the link can only be copied) and "Copy Link".
std::vector<TerminalMenuRow> terminal_context_menu_rows(const TerminalContextMenuState& state);

// What an owner adds to the menu: content drawn after a row's label (its keys; an empty builder adds nothing), asked
// for once per menu built, and the menu's look.
struct TerminalMenuDecorations {
    std::function<ui_primitives::context_menu::ContextMenuEntry::DynChildBuilder(TerminalMenuCommand, ui::App&)>
        trailing;
    std::optional<ui_primitives::context_menu::ContextMenuStyle> style;
};

// The menu of `state`'s rows on `handle`. The terminal entries dispatch the view's actions after giving the focus
// back to the terminal (`state.terminal_focus`), as the menu holds it while it closes; the link entries hold their
// own copy of the link.
ui_primitives::context_menu::ContextMenu terminal_context_menu(const TerminalContextMenuState& state,
                                                               const ui_primitives::context_menu::MenuHandle& handle,
                                                               ui::App& app,
                                                               const TerminalMenuDecorations& decorations = {});

}  // namespace terminal_ui::view
