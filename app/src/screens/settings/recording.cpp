/*
 * Turns key presses and editor commands into saved key-binding overrides. `record_shortcut`,
 * `clear_binding` and `restore_default` first look up the command, then pass an edit of the
 * override list to `save_overrides`, which saves and reinstalls the bindings. ShortcutRecorder
 * keeps the command being recorded in a shared state; its interceptor reaches that state through a
 * weak pointer and feeds keystrokes to `record_shortcut` until one is accepted, Escape is pressed
 * or recording is stopped.
 */
#include "quorvane/screens/settings/recording.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::settings {

namespace keybindings = services::keybindings;
namespace keymap = services::keymap;
namespace app_settings = services::app_settings;
using app_settings::AppSettings;
using keybindings::KeybindingError;
using keybindings::KeybindingResult;

namespace {

// Saves a changed copy of the installed preferences; on success every key binding is installed again.
KeybindingResult<void> save_overrides(
    ui::App& app, const std::function<void(std::vector<app_settings::KeybindingOverride>&)>& change) {
    // The edit is made on a local copy and normalized before saving. If the save fails, the
    // function returns before `reapply`, so the installed bindings are not touched.
    AppSettings settings = app_settings::current_settings(app);
    change(settings.keyboard.bindings);
    settings.normalize();
    if (auto saved = app_settings::save_app_settings(app, settings); !saved) {
        return std::unexpected(KeybindingError{KeybindingError::Kind::SaveFailed, saved.error().message(), {}});
    }
    app.global<keybindings::KeybindingService>().reapply(app);
    return {};
}

}  // namespace

KeybindingResult<void> record_shortcut(ui::App& app, std::string_view command_id, const ui::Keystroke& keystroke) {
    auto command = keybindings::command_by_id(app, command_id);
    if (!command) return std::unexpected(command.error());
    // What was pressed, as pressed: Super takes the place of `secondary`, which on Linux is itself Ctrl+Shift.
    keybindings::CommandKeystroke pressed{false, ui::Keystroke{keystroke.modifiers, keystroke.key, {}}};
    // The pressed keys are brought into the same normalized text form as default keys, so that
    // validation and storage work on one spelling.
    auto key = keybindings::normalize_key(keybindings::canonical_keystroke_string(pressed));
    if (!key) return std::unexpected(key.error());
    std::vector<std::string> keys{std::move(*key)};
    // Checked before anything is saved: a refused key leaves the overrides unchanged, and its
    // error goes back to the caller to show.
    if (auto valid = keymap::validate_bindings(app, command->id, keys); !valid) {
        return std::unexpected(valid.error());
    }
    return save_overrides(app, [&](std::vector<app_settings::KeybindingOverride>& overrides) {
        // `keys` is captured by reference and moved from here, which is sound because
        // `save_overrides` runs the edit just once.
        keybindings::upsert_override(overrides, {std::string(command->id), std::move(keys)});
    });
}

bool clear_binding(ui::App& app, std::string_view command_id) {
    auto command = keybindings::command_by_id(app, command_id);
    if (!command) return false;
    return save_overrides(app,
                          [&](std::vector<app_settings::KeybindingOverride>& overrides) {
                              // An override with an empty key list is not the same as no override:
                              // it keeps the command without keys, whereas removing the entry
                              // brings the defaults back.
                              keybindings::upsert_override(overrides, {std::string(command->id), {}});
                          })
        .has_value();
}

bool restore_default(ui::App& app, std::string_view command_id) {
    auto command = keybindings::command_by_id(app, command_id);
    if (!command) return false;
    const std::vector<std::string> defaults = keybindings::normalize_default_keys(command->default_keys);
    if (!keymap::validate_bindings(app, command->id, defaults)) return false;
    return save_overrides(app,
                          [&](std::vector<app_settings::KeybindingOverride>& overrides) {
                              // Removes every entry for the command, duplicates included. With no
                              // entry present the preferences are still saved and the result is
                              // still true.
                              std::erase_if(overrides, [&](const app_settings::KeybindingOverride& entry) {
                                  return entry.command_id == command->id;
                              });
                          })
        .has_value();
}

ShortcutRecorder::ShortcutRecorder(std::function<void(ui::App&)> changed) : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
}

void ShortcutRecorder::toggle(std::string_view command_id, ui::App& app) {
    if (is_recording(command_id)) {
        stop();
    } else {
        state_->command_id = std::string(command_id);
        // An existing interceptor is reused when recording moves from one command to another,
        // since it reads the command id from the state at each keystroke. It captures a weak
        // pointer because the state owns the subscription; a shared one would form a cycle that
        // keeps both alive.
        if (!state_->interceptor.owns_subscription()) {
            state_->interceptor = ui::intercept_keystrokes(
                app,
                [weak = std::weak_ptr<State>(state_)](const ui::KeystrokeEvent& event, ui::Window& window, ui::App& a) {
                    on_keystroke(weak, event.keystroke, window, a);
                });
        }
    }
    if (state_->changed) state_->changed(app);
}

void ShortcutRecorder::stop() {
    state_->command_id.reset();
    // Dropped outside the state, so that a recorder stopped from within its own interceptor call stays intact.
    ui::Subscription interceptor = std::move(state_->interceptor);
}

void ShortcutRecorder::on_keystroke(const std::weak_ptr<State>& weak, const ui::Keystroke& keystroke,
                                    ui::Window& window, ui::App& app) {
    const std::shared_ptr<State> state = weak.lock();
    // With nothing being recorded the keystroke is left to travel on. Past this point it is
    // consumed, even if it is then ignored or refused.
    if (!state || !state->command_id) return;
    window.stop_propagation();
    const std::string command_id = *state->command_id;
    const auto changed = state->changed;
    // Tested before modifiers and without looking at them, so Ctrl+Escape also ends the recording
    // and Escape cannot be recorded.
    if (keystroke.key == "escape") {
        state->command_id.reset();
        ui::Subscription interceptor = std::move(state->interceptor);
        if (changed) changed(app);
        return;
    }
    // For Ctrl+K the press of Ctrl arrives first and is skipped; the press of K, carrying the Ctrl
    // modifier, is the one recorded.
    if (keystroke.is_modifier_only()) return;

    // On failure the command id and interceptor stay in place, so the next keystroke is another
    // attempt; success clears both.
    if (auto recorded = record_shortcut(app, command_id, keystroke); !recorded) {
        services::toasts::AppToast toast;
        toast.kind = services::toasts::ToastKind::Error;
        toast.title = std::string(kKeybindingUpdateFailed);
        toast.description = recorded.error().message();
        services::toasts::push_toast(app, std::move(toast));
    } else {
        state->command_id.reset();
        ui::Subscription interceptor = std::move(state->interceptor);
    }
    if (changed) changed(app);
}

}  // namespace quorvane::screens::settings
