#pragma once
// The application's user-facing commands and the key-binding service over them: which keys are in effect for a
// command (the user's override from the preferences, else its default keys in canonical form), the canonical text of
// a key, the one display form of shortcuts, conflict checks for the keymap editor and the insertion of overrides.
//
// Key texts are stored as written ("secondary-shift-p"; they sync between devices). On Linux `secondary` in this table
// and in the terminal's is Ctrl+Shift, so that every Ctrl+letter still reaches the shell: binding, display and
// conflict checks read texts that way ("secondary-shift-p" shows as "Ctrl+Shift+P", and a recorded ctrl-shift-c is
// the terminal's copy key). `cmd`, `super` and `win` are the Super key. UI thread only.

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/app_settings/app_settings.hpp"
#include "ui_framework/input/keystroke.hpp"

namespace ui {
class App;
}

namespace quorvane::services::keybindings {

// What `secondary` means in the application's and the terminal's key tables.
inline constexpr ui::SecondaryKey kCommandSecondary = ui::SecondaryKey::ctrl_shift;

// Quitting has a fixed key and is not a command of the table.
inline constexpr std::string_view kQuitCommandId = "app.quit";
inline constexpr std::string_view kQuitKey = "secondary-q";
inline constexpr std::string_view kClearTerminalCommandId = "app.terminal.clear";
// The clear command's key where no one changed it: the terminal's own default, which the key map's tests hold it to
// (this table names no terminal type, so that what shows a shortcut does not need the terminal).
inline constexpr std::string_view kClearTerminalDefaultKey = "secondary-k";

struct RegisteredCommand {
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::string_view category;
    std::vector<std::string_view> default_keys;  // possibly empty, not necessarily canonical
};

// The command table, in its fixed order; built on first use. What each command dispatches is the key map's
// (services/keymap), which binds the keys.
const std::vector<RegisteredCommand>& commands();

struct KeybindingError {
    enum class Kind { UnknownCommand, InvalidShortcut, SequenceUnsupported, SaveFailed, Conflict };
    Kind kind;
    std::string text;         // the id, the key text, the save error or the shortcut's display text
    std::string owner_title;  // Conflict: the title of the command that has the key

    // The wording the keymap editor shows under "Keybinding update failed".
    std::string message() const;
    bool operator==(const KeybindingError&) const = default;
};

template <class T>
using KeybindingResult = std::expected<T, KeybindingError>;

// Global: the command table by id and the function that re-installs every key binding and the menus.
struct KeybindingService {
    std::vector<std::string> ordered_ids;
    std::map<std::string, RegisteredCommand, std::less<>> commands_by_id;
    std::function<void(ui::App&)> reapply;
};

KeybindingService build_keybinding_service(std::function<void(ui::App&)> reapply);
// Installs the service built from the table, unless one is, with `reapply` run whenever the installed overrides
// change (none: only the table and the shown keys follow them).
void install_keybinding_service(ui::App& app, std::function<void(ui::App&)> reapply);

std::vector<RegisteredCommand> registered_commands(ui::App& app);
KeybindingResult<RegisteredCommand> command_by_id(ui::App& app, std::string_view id);
// The override's keys as stored when the preferences have one for `id` (the first such override), else the
// command's canonical default keys; nothing for an id the table does not have.
std::vector<std::string> effective_keys_for_command(ui::App& app, std::string_view id);

// One keystroke as this table writes it: whether `secondary` was written, and the rest.
struct CommandKeystroke {
    bool secondary = false;
    ui::Keystroke keystroke;  // without the modifiers `secondary` stands for, unless written besides it
};
// Parses a key text of this table; the error names the text.
quorvane_core::Result<CommandKeystroke> parse_command_key(std::string_view text);
// "secondary-", "super-", "fn-", "ctrl-", "alt-", "shift-" for what is set, in that order, then the key name.
std::string canonical_keystroke_string(const CommandKeystroke& key);
// Exactly one keystroke, parsed and written canonically; SequenceUnsupported for none or several, InvalidShortcut
// for a text that does not parse.
KeybindingResult<std::string> normalize_key(std::string text);
// The canonical texts of those that normalise, in order; the others are dropped.
std::vector<std::string> normalize_default_keys(std::span<const std::string_view> texts);

// The keystroke a key text of this table binds on Linux (`secondary` read as Ctrl+Shift).
quorvane_core::Result<ui::Keystroke> linux_keystroke(std::string_view text);
// The one display form of a shortcut ("Ctrl+Shift+P"): menus, the palette, tooltips and the keymap editor show keys
// through it. A text that does not parse is shown as written.
std::string display_key(std::string_view text);
// The displayed keys joined with ", "; "Unbound" for none.
std::string format_key_list(std::span<const std::string> texts);

// Two key texts bind the same keystroke; texts that do not parse are equal only as texts.
bool same_binding(std::string_view a, std::string_view b);

// Replaces the first override of the same command where it stands, else appends.
void upsert_override(std::vector<app_settings::KeybindingOverride>& overrides,
                     app_settings::KeybindingOverride override_value);

}  // namespace quorvane::services::keybindings
