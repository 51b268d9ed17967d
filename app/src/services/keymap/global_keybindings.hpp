#pragma once
// The one place where the application's key map and its menus are set up: it throws away every installed binding and
// installs, in a fixed order, the focus-traversal keys, the text fields' default keys, the terminal's own keys, the
// quit key and one binding per effective key of every command; then it keeps the application menu and the Edit menu.
// Linux desktops have no global menu bar, so the menus are a model that an in-window title bar can draw; the key map is
// what reaches users. Start-up runs it once; the keymap editor runs it again (through the key-binding service) after
// each saved change.
//
// The command table and the display of keys (services/keybindings) name no action; what a command dispatches, the
// terminal's own keys and the check against them are here, so that the kit, which shows shortcuts, does not need
// the terminal.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/keybindings/commands.hpp"
#include "ui_framework/input/action.hpp"

namespace ui {
class App;
}

namespace quorvane::services::keymap {

struct MenuItem {
    enum class Kind { separator, system_menu, action };
    enum class EditRole { none, cut, copy, paste, select_all };
    Kind kind = Kind::separator;
    std::string label;        // the item's text; a system menu's name
    std::string action_name;  // the action an action item dispatches, by its registered name
    EditRole role = EditRole::none;
    bool operator==(const MenuItem&) const = default;
};

struct Menu {
    std::string name;
    std::vector<MenuItem> items;
    bool operator==(const Menu&) const = default;
};

// Global: the menus of the last `apply_global_keybindings`.
struct ApplicationMenus {
    std::vector<Menu> menus;
};

// Needs `KeybindingService` and the preferences installed. Override keys that do not parse are left out.
void apply_global_keybindings(ui::App& app);

// Installs the key-binding service, with `apply_global_keybindings` as its re-apply, unless one is.
void install_keymap(ui::App& app);

// The action a binding of the command dispatches; none for an id the table does not have.
std::unique_ptr<ui::Action> command_action(std::string_view command_id);

// Conflict when a key is one of the terminal's own keys (its table: copy, paste, select all, find, paging, font
// size; for the clear command) or is in effect for another command; keys compare as the keystrokes they bind.
keybindings::KeybindingResult<void> validate_bindings(ui::App& app, std::string_view command_id,
                                                      std::span<const std::string> keys);

// `label` followed by " (" shortcut ")" for the command's current keys; `label` alone when it has none. The quit
// command shows its fixed key.
std::string with_shortcut(std::string_view label, std::string_view command_id, ui::App& app);

}  // namespace quorvane::services::keymap
