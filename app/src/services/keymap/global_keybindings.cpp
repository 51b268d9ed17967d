/*
 * Turns the command table into the installed key map and the menu model, and tells whether keys
 * proposed for a command are already taken. For each command id, effective_keys_for_command gives
 * the key texts, command_action the action, and add_binding joins them into a batch for
 * ui::bind_keys. install_keymap hands apply_global_keybindings to the key-binding service, so a
 * change of the overrides runs the whole set-up again. Nothing is kept here between runs: the
 * bindings and menus live in the app.
 */
#include "quorvane/services/keymap/global_keybindings.hpp"

#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_primitives/cmdk/toggle_action.hpp"
#include "ui_primitives/input/actions.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"

namespace quorvane::services::keymap {

using keybindings::display_key;
using keybindings::effective_keys_for_command;
using keybindings::format_key_list;
using keybindings::install_keybinding_service;
using keybindings::kClearTerminalCommandId;
using keybindings::kCommandSecondary;
using keybindings::KeybindingError;
using keybindings::KeybindingResult;
using keybindings::kQuitCommandId;
using keybindings::kQuitKey;
using keybindings::registered_commands;
using keybindings::RegisteredCommand;
using keybindings::same_binding;

namespace {

// Gives each table row a plain function pointer, so the table can be constexpr and every call
// makes a new action.
template <class A>
std::unique_ptr<ui::Action> make_action() {
    return std::make_unique<A>();
}

// What each command of the table dispatches, by its id.
struct CommandAction {
    std::string_view command_id;
    std::unique_ptr<ui::Action> (*make)();
};

// A command added to the command table needs a row here as well: without one, command_action
// returns null and the command's keys have no action to bind.
constexpr CommandAction kCommandActions[] = {
    {"app.command_palette.toggle", &make_action<ui_primitives::cmdk::ToggleCmdk>},
    {"app.settings.open", &make_action<keybindings::OpenSettings>},
    {"app.account.lock", &make_action<keybindings::LockAccount>},
    {"app.tab.close", &make_action<keybindings::CloseTab>},
    {"app.tab.next", &make_action<keybindings::NextTab>},
    {"app.tab.prev", &make_action<keybindings::PrevTab>},
    {"app.theme.open_selector", &make_action<keybindings::OpenThemeSelector>},
    {"app.terminal.open_local", &make_action<keybindings::OpenLocalTerminal>},
    {"app.hosts.open_cmdk", &make_action<keybindings::OpenHostsCmdk>},
    {"app.snippets.open_cmdk", &make_action<keybindings::OpenSnippetsCmdk>},
    {"app.logs.reveal", &make_action<keybindings::RevealLogs>},
    {kClearTerminalCommandId, &make_action<terminal_ui::view::Clear>},
};

// Binds `key` to a new action from `action`, or leaves it out when the text does not parse (an override written
// elsewhere may hold one; it must not stop the program).
void add_binding(std::vector<ui::KeyBinding>& batch, const std::string& key, std::unique_ptr<ui::Action> action,
                 std::string_view predicate) {
    // `secondary` is read as Ctrl+Shift here, so "secondary-k" binds Ctrl+Shift+K.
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
    // Must come first: the function runs again after each change of the overrides, and without the
    // clearing the keys of the earlier run would stay bound beside the new ones.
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

    // Bound from the constant and not through effective_keys_for_command, which has nothing for an
    // id outside the table.
    ui::bind_keys(app, {ui::KeyBinding::of<keybindings::Quit>(kQuitKey, {}, kCommandSecondary)});

    std::vector<ui::KeyBinding> command_bindings;
    for (const RegisteredCommand& command : registered_commands(app)) {
        // The clear command is not skipped, so its keys are bound here too, with an empty
        // predicate in place of the terminal's. Each key gets an action of its own because the
        // binding takes it over.
        for (const std::string& key : effective_keys_for_command(app, command.id)) {
            add_binding(command_bindings, key, command_action(command.id), {});
        }
    }
    ui::bind_keys(app, std::move(command_bindings));

    using Role = MenuItem::EditRole;
    namespace input = ui_primitives::input;
    ApplicationMenus menus;
    // An empty `{}` item is a separator, the default of MenuItem::kind. The shortcuts are written
    // into the labels as plain text, so only another run of this function brings them up to date.
    menus.menus.push_back(
        {"Quorvane",
         {
             {MenuItem::Kind::system_menu, "Services", {}, Role::none},
             {},
             action_item("Check for Updates…", keybindings::CheckForUpdates::action_name),
             action_item(with_shortcut("Settings", "app.settings.open", app), keybindings::OpenSettings::action_name),
             {},
             action_item(with_shortcut("Quit Quorvane", kQuitCommandId, app), keybindings::Quit::action_name),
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
    // "Unbound" is the text format_key_list gives for an empty list; the two must stay the same,
    // or a command without keys would be labelled "Settings (Unbound)". The quit label becomes
    // "Quit Quorvane (Ctrl+Shift+Q)".
    if (shortcut == "Unbound") return std::string(label);
    return std::string(label) + " (" + shortcut + ")";
}

void install_keymap(ui::App& app) { install_keybinding_service(app, &apply_global_keybindings); }

std::unique_ptr<ui::Action> command_action(std::string_view command_id) {
    for (const CommandAction& entry : kCommandActions) {
        if (entry.command_id == command_id) return entry.make();
    }
    return nullptr;
}

// Goes through the keys in the order given and returns the first conflict found, with the key in
// display form and its owner's title. An empty list passes, so a command can be left without keys.
KeybindingResult<void> validate_bindings(ui::App& app, std::string_view command_id, std::span<const std::string> keys) {
    const auto conflict = [](std::string_view key, std::string_view owner) {
        return std::unexpected(KeybindingError{KeybindingError::Kind::Conflict, display_key(key), std::string(owner)});
    };
    // The terminal's own keys, from the table its keymap is bound from: they hold in the terminal before any
    // command's.
    const auto terminal_keys = terminal_ui::view::terminal_own_keys();
    const std::vector<RegisteredCommand> others = registered_commands(app);
    for (const std::string& key : keys) {
        // Of the table's commands, the clear command is the one bound in the terminal's key
        // context, so it alone is held against the terminal's keys: a recorded ctrl-shift-c is
        // refused for it as the copy key.
        if (command_id == kClearTerminalCommandId) {
            for (const terminal_ui::view::TerminalOwnKey& terminal_key : terminal_keys) {
                if (same_binding(key, terminal_key.key)) return conflict(key, terminal_key.title);
            }
        }
        for (const RegisteredCommand& other : others) {
            if (other.id == command_id) continue;
            // The keys in effect count, not the defaults: a default key that an override moved its
            // command off is free for another.
            for (const std::string& taken : effective_keys_for_command(app, other.id)) {
                if (same_binding(key, taken)) return conflict(key, other.title);
            }
        }
    }
    return {};
}

}  // namespace quorvane::services::keymap
