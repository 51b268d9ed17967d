/*
 * Picks a toast's default icon and forwards show and dismiss calls to the functions held by the
 * installed `ToastLayer` global, doing nothing when the layer or the function is absent.
 */
#include "quorvane/services/toasts/app_toast.hpp"

#include "ui_framework/app.hpp"

namespace quorvane::services::toasts {

std::string_view default_icon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Info:
            return "info-circle";
        case ToastKind::Success:
            return "check";
        case ToastKind::Warning:
        case ToastKind::Error:
            return "alert-circle";
    }
    return "info-circle";
}

bool push_toast(ui::App& app, AppToast toast) {
    const ToastLayer* layer = app.try_global<ToastLayer>();
    if (layer == nullptr || !layer->push) return false;
    // Copied out first, so the call does not depend on `layer` should it replace the global.
    auto push = layer->push;
    push(app, std::move(toast));
    return true;
}

void dismiss_toast(ui::App& app, std::string_view id) {
    const ToastLayer* layer = app.try_global<ToastLayer>();
    if (layer == nullptr || !layer->dismiss) return;
    auto dismiss = layer->dismiss;
    dismiss(app, id);
}

}  // namespace quorvane::services::toasts
