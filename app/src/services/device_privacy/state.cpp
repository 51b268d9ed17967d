#include "quorvane/services/device_privacy/state.hpp"

#include "quorvane/services/device_privacy/clipboard.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::device_privacy {

void initialize(ui::App& app) {
    DevicePrivacyState state;
    state.device = load_device_privacy(app);
    state.last_activity = app.now();
    state.quit_hook = app.on_quit([](ui::App& a) { clear_pending_sensitive_clipboard(a); });
    app.set_global(std::move(state));
}

}  // namespace quorvane::services::device_privacy
