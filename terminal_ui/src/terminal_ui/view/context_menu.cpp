/*
 * Builds the terminal's right-click menu and follows links. terminal_context_menu_rows decides the
 * rows from the state at the click, and terminal_context_menu turns each into a separator or an
 * entry with its handler. Terminal entries go through dispatch_to_terminal as actions, while link
 * entries act on the link directly. Both the row choice and open_terminal_link ask link_opening,
 * so "Open Link" appears only for links that opening will attempt.
 */
#include "terminal_ui/view/context_menu.hpp"

#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/platform/platform.hpp"
#include "ui_framework/window/windows.hpp"

namespace terminal_ui::view {

namespace {

namespace menu = ui_primitives::context_menu;

constexpr std::string_view kFileScheme = "file://";

bool is_file_link(std::string_view url) {
    return url.size() >= kFileScheme.size() &&
           quorvane_core::to_ascii_lower(url.substr(0, kFileScheme.size())) == kFileScheme;
}

void dispatch_to_terminal(const std::optional<ui::WeakFocusHandle>& focus, const ui::Action& action,
                          ui::Window& window) {
    // The focus has to move first, because the action is dispatched through the window and not to
    // a given element. If the terminal's handle is gone, the action is still dispatched with the
    // focus left as it is.
    if (focus) {
        if (auto handle = focus->upgrade()) window.focus(*handle);
    }
    window.dispatch_action(action);
}

}  // namespace

LinkOpening link_opening(std::string_view url) {
    // Tested before the desktop check, so a file link is revealed whatever check_openable_url
    // would say of it.
    if (is_file_link(url)) return LinkOpening::RevealFile;
    if (ui::check_openable_url(std::string(url))) return LinkOpening::OpenWithDesktop;
    return LinkOpening::CopyOnly;
}

quorvane_core::Result<void> open_terminal_link(ui::App& app, const std::string& url) {
    switch (link_opening(url)) {
        case LinkOpening::RevealFile:
            return ui::reveal_path(
                app, osc_intercept::percent_decode_path(std::string_view(url).substr(kFileScheme.size())));
        case LinkOpening::OpenWithDesktop:
            return ui::open_url(app, url);
        case LinkOpening::CopyOnly:
            break;
    }
    return quorvane_core::failf("\"{}\" is not a link that can be opened", url);
}

std::vector<TerminalMenuRow> terminal_context_menu_rows(const TerminalContextMenuState& state) {
    std::vector<TerminalMenuRow> rows = {
        {TerminalMenuCommand::Copy, "Copy", state.has_selected_text},
        {TerminalMenuCommand::Paste, "Paste", true},
        {TerminalMenuCommand::SelectAll, "Select All", true},
        {TerminalMenuCommand::Clear, "Clear", true},
    };
    if (state.link_text) {
        rows.push_back({std::nullopt, {}, true});
        if (link_opening(*state.link_text) != LinkOpening::CopyOnly)
            rows.push_back({TerminalMenuCommand::OpenLink, "Open Link", true});
        rows.push_back({TerminalMenuCommand::CopyLink, "Copy Link", true});
    }
    return rows;
}

menu::ContextMenu terminal_context_menu(const TerminalContextMenuState& state, const menu::MenuHandle& handle,
                                        ui::App& app, const TerminalMenuDecorations& decorations) {
    menu::ContextMenu items = menu::ContextMenu::from_id(ui::ElementId("terminal-context-menu")).with_handle(handle);
    if (decorations.style) items.menu_style(*decorations.style);

    // Copied because the handlers run after this call, when the state may be gone. Without a link
    // it is empty, and no row uses it.
    const std::string link = state.link_text.value_or(std::string());
    // This lambda captures by reference and is only called within this function; the handlers it
    // returns capture the focus or link by value, so they can outlive it.
    auto handler = [&](TerminalMenuCommand command) -> menu::EntryHandler {
        // The inner parameter is generic since each terminal command is an action type of its own.
        auto run = [focus = state.terminal_focus](auto action) {
            return [focus, action](ui::Window& w, ui::App&) { dispatch_to_terminal(focus, action, w); };
        };
        switch (command) {
            case TerminalMenuCommand::Copy:
                return run(Copy{});
            case TerminalMenuCommand::Paste:
                return run(Paste{});
            case TerminalMenuCommand::SelectAll:
                return run(SelectAll{});
            case TerminalMenuCommand::Clear:
                return run(Clear{});
            case TerminalMenuCommand::OpenLink:
                // The desktop's refusal or failure is its own business; the menu has nothing to add.
                return [link](ui::Window&, ui::App& a) { (void)open_terminal_link(a, link); };
            case TerminalMenuCommand::CopyLink:
                return [link](ui::Window&, ui::App& a) { ui::write_to_clipboard(a, ui::ClipboardItem{link, false}); };
        }
        return {};
    };

    for (const TerminalMenuRow& row : terminal_context_menu_rows(state)) {
        if (!row.command) {
            items.item(menu::ContextMenuItem::separator());
            continue;
        }
        menu::ContextMenuEntry entry = menu::context_menu_entry().child(std::string(row.label));
        // Must come before on_click, which consumes the entry. Separators never get here, so the
        // owner is asked only about real commands.
        if (decorations.trailing) {
            if (auto extra = decorations.trailing(*row.command, app)) entry.child_dyn(std::move(extra));
        }
        items.item(std::move(entry).on_click(handler(*row.command)).disabled(!row.enabled));
    }
    return items;
}

}  // namespace terminal_ui::view
