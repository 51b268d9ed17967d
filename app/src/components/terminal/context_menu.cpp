/*
 * Builds the terminal's right-click menu with its key hints. The builder fills in decorations, a
 * style and a trailing callback, and hands them to the terminal's own menu; the callback asks
 * `terminal_menu_key_text` about the command it is given. Framework names carry leading colons
 * because plain `ui` means `quorvane::components::ui` in this namespace.
 */
#include "quorvane/components/terminal/context_menu.hpp"

#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::terminal {

namespace {

namespace view = terminal_ui::view;
namespace keybindings = services::keybindings;

}  // namespace

std::optional<std::string> terminal_menu_key_text(view::TerminalMenuCommand command, ::ui::App& app) {
    switch (command) {
        case view::TerminalMenuCommand::Copy:
            // The copy, paste and select-all keys are fixed strings that do not follow the user's
            // bindings; only the clear entry looks up its effective keys.
            return keybindings::display_key("secondary-c");
        case view::TerminalMenuCommand::Paste:
            return keybindings::display_key("secondary-v");
        case view::TerminalMenuCommand::SelectAll:
            return keybindings::display_key("secondary-a");
        case view::TerminalMenuCommand::Clear:
            return keybindings::format_key_list(
                keybindings::effective_keys_for_command(app, keybindings::kClearTerminalCommandId));
        case view::TerminalMenuCommand::OpenLink:
        case view::TerminalMenuCommand::CopyLink:
            break;
    }
    return std::nullopt;
}

view::TerminalContextMenuBuilder terminal_context_menu_builder() {
    return [](const view::TerminalContextMenuState& state, const ui_primitives::context_menu::MenuHandle& handle,
              ::ui::Window&, ::ui::App& app) {
        view::TerminalMenuDecorations decorations;
        decorations.style = ui::menu_style();
        decorations.trailing = [](view::TerminalMenuCommand command,
                                  ::ui::App& a) -> ui_primitives::context_menu::ContextMenuEntry::DynChildBuilder {
            std::optional<std::string> keys = terminal_menu_key_text(command, a);
            // Link commands have no keys and get an empty builder.
            if (!keys) return {};
            // The key text is settled when this closure is made and stays in it, so the entry can
            // be drawn again; the colour is read from the theme at each draw.
            return [keys = std::move(*keys)](::ui::App& draw_app) {
                return ::ui::AnyElement(::ui::div()
                                            .margin_left(::ui::Length{})
                                            .padding_left(::ui::rems(1.5f))
                                            .text_size(::ui::rems(0.75f))
                                            .text_color(theme::app_theme(draw_app).text_muted.to_hsla())
                                            .child(::ui::text(keys)));
            };
        };
        return ::ui::AnyElement(view::terminal_context_menu(state, handle, app, decorations));
    };
}

}  // namespace quorvane::components::terminal
