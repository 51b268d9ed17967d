#pragma once
// How the keymap editor changes a command's keys: recording a shortcut by pressing it, clearing a binding and
// restoring the default. Every change is an override in the preferences, saved at once and made effective by
// re-installing every key binding through the key-binding service.
//
// While a command is recorded an application-wide keystroke interceptor consumes every key-down before key bindings
// and inputs see it: Escape ends the recording, a modifier pressed alone is ignored, any other keystroke is written
// as the command's one key (Super in the place `secondary` takes in the tables, the other modifiers as pressed).
// A refused key shows the error toast "Keybinding update failed" and recording goes on. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/keybindings/commands.hpp"
#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/subscription.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace quorvane::screens::settings {

inline constexpr std::string_view kKeybindingUpdateFailed = "Keybinding update failed";

// Stores `keystroke` as the only key of `command_id`: the command must be registered, the key must be free (see
// `validate_bindings`) and the preferences must save; then every key binding is installed again.
services::keybindings::KeybindingResult<void> record_shortcut(ui::App& app, std::string_view command_id,
                                                              const ui::Keystroke& keystroke);

// Leaves the command without keys (an override with no keys). False when nothing was saved.
bool clear_binding(ui::App& app, std::string_view command_id);

// Drops the command's overrides, unless one of its defaults is now another command's key. False when nothing was
// saved.
bool restore_default(ui::App& app, std::string_view command_id);

// The recording state of one settings view: which command is recorded and the interceptor that records it. The
// interceptor holds only a weak reference to this state, so a recorder that is gone records nothing.
class ShortcutRecorder {
public:
    // `changed` runs after every change of what the editor shows (re-render the view).
    explicit ShortcutRecorder(std::function<void(ui::App&)> changed);

    const std::optional<std::string>& recording() const { return state_->command_id; }
    bool is_recording(std::string_view command_id) const {
        return state_->command_id && *state_->command_id == command_id;
    }

    // The click on a command's row: stops when that command is recorded, else records it (replacing another).
    void toggle(std::string_view command_id, ui::App& app);
    // Ends any recording without saving; nothing is announced.
    void stop();

private:
    struct State {
        std::optional<std::string> command_id;
        ui::Subscription interceptor;
        std::function<void(ui::App&)> changed;
    };
    static void on_keystroke(const std::weak_ptr<State>& weak, const ui::Keystroke& keystroke, ui::Window& window,
                             ui::App& app);

    std::shared_ptr<State> state_;
};

}  // namespace quorvane::screens::settings
