#pragma once
// The application toast drawn as a kit toast: a 380 px card with the kind's icon in its colour, the title and
// description, a close button and the toast's action buttons. Ids left out are taken from the kit's own automatic
// counter, so application toasts and other toasts never share one.

#include "quorvane/services/toasts/app_toast.hpp"
#include "ui_primitives/toast/toast.hpp"

namespace quorvane::components::ui {

// The kit toast for `toast`: its id (else an automatic one), its duration (else 5 s), auto-dismissed unless
// persistent, drawn by a render function that holds its texts, icon, kind and actions.
ui_primitives::toast::Toast to_toast(services::toasts::AppToast toast);

// Installs the services' toast layer global over the kit's layer of the active window: pushing converts with
// `to_toast`, dismissing names the toast by its id. Nothing is shown while no window is open.
void install_app_toast_layer(::ui::App& app);

}  // namespace quorvane::components::ui
