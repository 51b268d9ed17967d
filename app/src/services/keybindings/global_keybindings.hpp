#pragma once
// The one place where the application's key map and its menus are set up: it throws away every installed binding and
// installs, in a fixed order, the focus-traversal keys, the text fields' default keys, the terminal's own keys, the
// quit key and one binding per effective key of every command; then it keeps the application menu and the Edit menu.
// Linux desktops have no global menu bar, so the menus are a model that an in-window title bar can draw; the key map is
// what reaches users. Start-up runs it once; the keymap editor runs it again (through the key-binding service) after
// each saved change.

#include <string>
#include <string_view>
#include <vector>

namespace ui {
class App;
}

namespace quorvane::services::keybindings {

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

// `label` followed by " (" shortcut ")" for the command's current keys; `label` alone when it has none. The quit
// command shows its fixed key.
std::string with_shortcut(std::string_view label, std::string_view command_id, ui::App& app);

}  // namespace quorvane::services::keybindings
