/*
 * Holds the table of application commands and turns shortcut texts into keys to store, compare and
 * show. `install_keybinding_service` puts the table into a global, which the lookup functions
 * expect to find. The user's overrides stay in the app settings: `effective_keys_for_command`
 * looks there before the defaults, and an observer calls `reapply` when they change. Shortcut text
 * has two readings: `normalize_key` keeps "secondary" as a word of its own, for a spelling
 * independent of the platform, while `linux_keystroke` resolves it to the modifier in
 * `kCommandSecondary`.
 */
#include "quorvane/services/keybindings/commands.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::keybindings {
namespace {

KeybindingError error(KeybindingError::Kind kind, std::string text, std::string owner = {}) {
    return KeybindingError{kind, std::move(text), std::move(owner)};
}

}  // namespace

const std::vector<RegisteredCommand>& commands() {
    // Built on the first call and kept for the life of the process. Overrides refer to a command
    // by its id, so a renamed id no longer matches the override saved for it. Empty braces mean
    // that the command has no default key.
    static const std::vector<RegisteredCommand> table = {
        {"app.command_palette.toggle",
         "Command palette",
         "Open the command palette.",
         "General",
         {"secondary-shift-p"}},
        {"app.settings.open", "Open settings", "Open the account settings overlay.", "General", {"secondary-,"}},
        {"app.account.lock",
         "Lock all accounts",
         "Lock every unlocked account on this device.",
         "Account",
         {"secondary-l"}},
        {"app.tab.close", "Close tab", "Close the active tab.", "Tabs", {"secondary-w"}},
        {"app.tab.next", "Next tab", "Focus the next tab.", "Tabs", {"secondary-}"}},
        {"app.tab.prev", "Previous tab", "Focus the previous tab.", "Tabs", {"secondary-{"}},
        {"app.theme.open_selector",
         "Open theme selector",
         "Open the theme picker in the command palette.",
         "Appearance",
         {}},
        {"app.terminal.open_local",
         "Open local terminal",
         "Open a new local terminal tab.",
         "General",
         {"secondary-t"}},
        {"app.hosts.open_cmdk",
         "Open host picker",
         "Open the hosts page in the command palette.",
         "Hosts",
         {"secondary-shift-h"}},
        {"app.snippets.open_cmdk",
         "Open snippet picker",
         "Open the snippets page in the command palette to paste or run a snippet.",
         "Snippets",
         {"secondary-shift-s"}},
        {"app.logs.reveal", "Reveal logs in file manager", "Show the Quorvane diagnostic log file.", "General", {}},
        {"app.terminal.clear",
         "Clear terminal",
         "Clear the active terminal output.",
         "Terminal",
         {kClearTerminalDefaultKey}},
    };
    return table;
}

std::string KeybindingError::message() const {
    switch (kind) {
        case Kind::UnknownCommand:
            return fmt::format("Unknown command: {}", text);
        case Kind::InvalidShortcut:
            return fmt::format("Invalid shortcut: {}", text);
        case Kind::SequenceUnsupported:
            return fmt::format("Shortcut sequences are not supported yet: {}", text);
        case Kind::SaveFailed:
            return text;
        case Kind::Conflict:
            // The one kind that uses `owner_title`: `text` is the key, the title names the command
            // that holds it.
            return fmt::format("{} is already assigned to {}.", text, owner_title);
    }
    return text;
}

KeybindingService build_keybinding_service(std::function<void(ui::App&)> reapply) {
    KeybindingService service;
    // The ids are also kept in a list, so that `registered_commands` can return the commands in
    // table order whatever order the map has.
    for (const RegisteredCommand& command : commands()) {
        service.ordered_ids.emplace_back(command.id);
        service.commands_by_id.emplace(std::string(command.id), command);
    }
    service.reapply = std::move(reapply);
    return service;
}

namespace {

// Keeps the bound keys in step with the installed preferences.
struct KeybindingFollower {
    // Kept in a global so that the subscription outlives `install_keybinding_service`.
    ui::Subscription subscription;
};

}  // namespace

void install_keybinding_service(ui::App& app, std::function<void(ui::App&)> reapply) {
    // A second call changes nothing, and its `reapply` is dropped.
    if (app.has_global<KeybindingService>()) return;
    app.set_global(build_keybinding_service(std::move(reapply)));
    // The stored overrides arrive after start-up (the vault's preferences load on unlock, and a sync brings another
    // device's edits): the keys are bound again whenever the installed overrides change.
    auto applied = std::make_shared<std::vector<app_settings::KeybindingOverride>>();
    // Starts from the overrides already installed, so that a first notification which leaves them
    // unchanged does not bind the keys again.
    if (const auto* state = app.try_global<app_settings::AppSettingsState>()) {
        *applied = state->settings.keyboard.bindings;
    }
    app.set_global(KeybindingFollower{app.observe_global<app_settings::AppSettingsState>([applied](ui::App& a) {
        const auto* state = a.try_global<app_settings::AppSettingsState>();
        // The observer also hears of settings that have nothing to do with keys; those stop here.
        // The new list is recorded before `reapply` runs, so a notification raised from within it
        // compares equal and does not repeat the work.
        if (state == nullptr || state->settings.keyboard.bindings == *applied) return;
        *applied = state->settings.keyboard.bindings;
        if (const auto* service = a.try_global<KeybindingService>(); service != nullptr && service->reapply) {
            // Called through a copy, because the callback receives the App and could replace the
            // service that owns the original.
            const auto reapply = service->reapply;
            reapply(a);
        }
    })});
}

std::vector<RegisteredCommand> registered_commands(ui::App& app) {
    const KeybindingService& service = app.global<KeybindingService>();
    std::vector<RegisteredCommand> list;
    // The result of `find` is used unchecked. This holds while the list and the map contain the
    // same ids, as `build_keybinding_service` fills them.
    for (const std::string& id : service.ordered_ids) list.push_back(service.commands_by_id.find(id)->second);
    return list;
}

KeybindingResult<RegisteredCommand> command_by_id(ui::App& app, std::string_view id) {
    const KeybindingService& service = app.global<KeybindingService>();
    auto found = service.commands_by_id.find(id);
    if (found == service.commands_by_id.end()) {
        return std::unexpected(error(KeybindingError::Kind::UnknownCommand, std::string(id)));
    }
    return found->second;
}

std::vector<std::string> effective_keys_for_command(ui::App& app, std::string_view id) {
    const KeybindingService& service = app.global<KeybindingService>();
    auto found = service.commands_by_id.find(id);
    // An unknown id gives the same empty list as an unbound command; `command_by_id` tells the two
    // apart.
    if (found == service.commands_by_id.end()) return {};
    for (const app_settings::KeybindingOverride& override_value :
         app_settings::current_settings(app).keyboard.bindings) {
        // The first matching override decides, even when its key list is empty: that is how a
        // command with a default key ends up unbound. Stored keys are returned as they are,
        // whereas defaults are normalized below.
        if (override_value.command_id == id) return override_value.keys;
    }
    return normalize_default_keys(found->second.default_keys);
}

// Parses "secondary" as ctrl, then reads the modifier words again to learn which of the two was
// written. "secondary-shift-p" first comes out as control, shift and p; the second pass sets
// `secondary` and clears control. "ctrl-p" keeps control and leaves `secondary` false.
quorvane_core::Result<CommandKeystroke> parse_command_key(std::string_view text) {
    auto parsed = ui::Keystroke::parse(text, ui::SecondaryKey::ctrl);
    if (!parsed) return std::unexpected(parsed.error());
    CommandKeystroke key{false, std::move(*parsed)};
    if (key.keystroke.is_modifier_only()) return key;
    // The modifier words before the key (a text ending in "--" names the minus key).
    std::string_view words;
    if (text.ends_with("--")) {
        words = text.substr(0, text.size() - 2);
    } else if (const std::size_t last = text.rfind('-'); last != std::string_view::npos) {
        words = text.substr(0, last);
    }
    bool secondary = false;
    bool ctrl = false;
    // Walks the words between dashes: for "secondary-shift" the first dash is at 9, the next word
    // starts at 10, and the missing second dash ends the loop. A key without modifiers leaves
    // `words` empty and skips it.
    for (std::size_t start = 0; start <= words.size() && !words.empty();) {
        const std::size_t dash = words.find('-', start);
        const std::string word = quorvane_core::to_ascii_lower(
            words.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        secondary = secondary || word == "secondary";
        ctrl = ctrl || word == "ctrl";
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    if (secondary) {
        key.secondary = true;
        key.keystroke.modifiers.control = ctrl;
    }
    return key;
}

// The fixed order of modifiers gives one spelling to each combination: "shift-secondary-p" and
// "secondary-shift-p" both become "secondary-shift-p".
std::string canonical_keystroke_string(const CommandKeystroke& key) {
    const ui::Modifiers& m = key.keystroke.modifiers;
    std::string text;
    if (key.secondary) text += "secondary-";
    if (m.platform) text += "super-";
    if (m.function) text += "fn-";
    if (m.control) text += "ctrl-";
    if (m.alt) text += "alt-";
    if (m.shift) text += "shift-";
    text += key.keystroke.key;
    return text;
}

KeybindingResult<std::string> normalize_key(std::string text) {
    // A sequence such as "ctrl-k ctrl-s" splits into two parts and is refused before parsing, so
    // that it gets its own error kind.
    if (quorvane_core::split_at_white_space(text).size() != 1) {
        return std::unexpected(error(KeybindingError::Kind::SequenceUnsupported, std::move(text)));
    }
    auto parsed = parse_command_key(text);
    if (!parsed) return std::unexpected(error(KeybindingError::Kind::InvalidShortcut, std::move(text)));
    return canonical_keystroke_string(*parsed);
}

// A default that does not parse is left out without an error, so the result can be shorter than
// the input; a typing mistake in the command table shows up only as a missing key.
std::vector<std::string> normalize_default_keys(std::span<const std::string_view> texts) {
    std::vector<std::string> keys;
    for (std::string_view text : texts) {
        if (auto key = normalize_key(std::string(text))) keys.push_back(std::move(*key));
    }
    return keys;
}

// Here "secondary" becomes a real modifier, and it can no longer be told from that modifier
// written out. Use `parse_command_key` where the difference must survive.
quorvane_core::Result<ui::Keystroke> linux_keystroke(std::string_view text) {
    return ui::Keystroke::parse(text, kCommandSecondary);
}

std::string display_key(std::string_view text) { return ui::display_key_text(text, kCommandSecondary); }

// An empty list is shown as a word rather than as blank text; several keys are joined with a comma
// and a space.
std::string format_key_list(std::span<const std::string> texts) {
    if (texts.empty()) return "Unbound";
    std::string shown;
    for (const std::string& text : texts) {
        if (!shown.empty()) shown += ", ";
        shown += display_key(text);
    }
    return shown;
}

bool same_binding(std::string_view a, std::string_view b) {
    auto left = linux_keystroke(a);
    auto right = linux_keystroke(b);
    // Compares the parsed keys, so "alt-shift-x" equals "shift-alt-x". If either text does not
    // parse, the raw texts are compared, and two identical unreadable entries still count as the
    // same.
    if (left && right) return *left == *right;
    return a == b;
}

// Replaces the command's whole entry in place, or appends one, so a list with one entry per
// command stays that way. `effective_keys_for_command` reads only the first match and would ignore
// a second.
void upsert_override(std::vector<app_settings::KeybindingOverride>& overrides,
                     app_settings::KeybindingOverride override_value) {
    auto found = std::find_if(overrides.begin(), overrides.end(), [&](const app_settings::KeybindingOverride& o) {
        return o.command_id == override_value.command_id;
    });
    if (found != overrides.end()) {
        *found = std::move(override_value);
    } else {
        overrides.push_back(std::move(override_value));
    }
}

}  // namespace quorvane::services::keybindings
