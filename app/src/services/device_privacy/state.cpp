#include "quorvane/services/device_privacy/state.hpp"

#include "quorvane/services/device_privacy/clipboard.hpp"
#include "quorvane/services/device_privacy/idle_lock.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/input/app_input.hpp"

namespace quorvane::services::device_privacy {

void initialize(ui::App& app) {
    DevicePrivacyState state;
    state.device = load_device_privacy(app);
    state.last_activity = app.now();
    // Observers see every key press, whether a binding, an input or nothing took it.
    state.keystroke_hook =
        ui::observe_keystrokes(app, [](const ui::KeystrokeEvent&, ui::Window&, ui::App& a) { note_activity(a); });
    state.quit_hook = app.on_quit([](ui::App& a) { clear_pending_sensitive_clipboard(a); });
    app.set_global(std::move(state));
}

}  // namespace quorvane::services::device_privacy
