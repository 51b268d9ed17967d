#include "quorvane/services/keybindings/global_keybindings.hpp"

#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_primitives/input/actions.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"

namespace quorvane::services::keybindings {
namespace {

// Binds `key` to a new action from `action`, or leaves it out when the text does not parse (an override written
// elsewhere may hold one; it must not stop the program).
void add_binding(std::vector<ui::KeyBinding>& batch, const std::string& key, std::unique_ptr<ui::Action> action,
                 std::string_view predicate) {
    auto binding = ui::KeyBinding::parse(key, std::move(action), predicate, kCommandSecondary);
    if (binding) {
        batch.push_back(std::move(*binding));
    } else {
        QLOG_WARN("quorvane::services::keybindings", "key binding {} left out: {}", key, binding.error().message());
    }
}

MenuItem action_item(std::string label, std::string_view action_name, MenuItem::EditRole role = {}) {
    return {MenuItem::Kind::action, std::move(label), std::string(action_name), role};
}

}  // namespace

void apply_global_keybindings(ui::App& app) {
    ui::clear_key_bindings(app);

    // Tab moves the focus everywhere but inside a terminal, where it belongs to the shell.
    if (auto tab = ui_primitives::tab_focus::init_tab_focus(app, "!Terminal"); !tab) {
        QLOG_ERROR("quorvane::services::keybindings", "tab focus keys: {}", tab.error().message());
    }

    ui_primitives::input::bind_default_single_line_input_keys(app);
    ui_primitives::text_area::bind_default_text_area_keys(app);

    // The terminal's own keys from its table, and the clear command on the keys in effect for it (none but those:
    // a key moved off it goes back to the program in the terminal).
    std::vector<ui::KeyBinding> terminal = terminal_ui::view::terminal_key_bindings({});
    for (const std::string& key : effective_keys_for_command(app, kClearTerminalCommandId)) {
        add_binding(terminal, key, std::make_unique<terminal_ui::view::Clear>(),
                    terminal_ui::view::kTerminalKeyContext);
    }
    ui::bind_keys(app, std::move(terminal));

    ui::bind_keys(app, {ui::KeyBinding::of<Quit>(kQuitKey, {}, kCommandSecondary)});

    std::vector<ui::KeyBinding> command_bindings;
    for (const RegisteredCommand& command : registered_commands(app)) {
        for (const std::string& key : effective_keys_for_command(app, command.id)) {
            add_binding(command_bindings, key, command.action(), {});
        }
    }
    ui::bind_keys(app, std::move(command_bindings));

    using Role = MenuItem::EditRole;
    namespace input = ui_primitives::input;
    ApplicationMenus menus;
    menus.menus.push_back(
        {"Quorvane",
         {
             {MenuItem::Kind::system_menu, "Services", {}, Role::none},
             {},
             action_item("Check for Updates…", CheckForUpdates::action_name),
             action_item(with_shortcut("Settings", "app.settings.open", app), OpenSettings::action_name),
             {},
             action_item(with_shortcut("Quit Quorvane", kQuitCommandId, app), Quit::action_name),
         }});
    menus.menus.push_back({"Edit",
                           {
                               action_item("Cut", input::SingleLineCut::action_name, Role::cut),
                               action_item("Copy", input::SingleLineCopy::action_name, Role::copy),
                               action_item("Paste", input::SingleLinePaste::action_name, Role::paste),
                               {},
                               action_item("Select All", input::SingleLineSelectAll::action_name, Role::select_all),
                           }});
    app.set_global(std::move(menus));
}

std::string with_shortcut(std::string_view label, std::string_view command_id, ui::App& app) {
    const std::string shortcut = command_id == kQuitCommandId
                                     ? display_key(kQuitKey)
                                     : format_key_list(effective_keys_for_command(app, command_id));
    if (shortcut == "Unbound") return std::string(label);
    return std::string(label) + " (" + shortcut + ")";
}

}  // namespace quorvane::services::keybindings
