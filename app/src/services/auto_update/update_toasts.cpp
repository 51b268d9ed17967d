/*
 * Builds the updater's notifications and hands them to the toast layer. The builders go through
 * one helper that stamps the shared id, and some add buttons whose callbacks run later with the
 * application passed in. Building shows nothing; `push_active_toast` is the separate step that
 * does.
 */
#include "quorvane/services/auto_update/update_toasts.hpp"

#include <fmt/format.h>

#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::auto_update {

using toasts::AppToast;
using toasts::ToastAction;
using toasts::ToastKind;

namespace {

AppToast updater_toast(ToastKind kind, std::string title, std::optional<std::string> description) {
    AppToast toast;
    toast.kind = kind;
    toast.id = std::string(kUpdateToastId);
    toast.title = std::move(title);
    toast.description = std::move(description);
    return toast;
}

}  // namespace

AppToast build_available_toast(std::string_view version) {
    return updater_toast(ToastKind::Info, "Update available",
                         fmt::format("Version {} is ready in Settings or the title bar", version));
}

AppToast build_up_to_date_toast() {
    return updater_toast(ToastKind::Info, "You're up to date", "No new updates available");
}

AppToast build_error_toast(std::string title, std::string description) {
    AppToast toast = updater_toast(ToastKind::Error, std::move(title), std::move(description));
    toast.actions.push_back(
        ToastAction{"auto-update-retry", "Retry", 0, [](ui::App& app) { run_action(AutoUpdateAction::Retry, app); }});
    return toast;
}

AppToast build_installed_toast(std::string_view version, std::optional<std::string> release_url) {
    AppToast toast = updater_toast(ToastKind::Success, fmt::format("Updated to version: {}", version), std::nullopt);
    // Keeps the toast up so that Restart stays within reach after the installation.
    toast.persistent = true;
    toast.actions.push_back(ToastAction{"auto-update-restart", "Restart", 0, &restart_application});
    // An absent and an empty address are treated alike, since a candidate's release address may be
    // empty; the toast then offers Restart alone.
    if (release_url && !release_url->empty()) {
        // The address is copied into the callback, because the parameter is gone by the time the
        // button is pressed.
        toast.actions.push_back(
            ToastAction{"auto-update-view-notes", "View Notes", 2, [url = *release_url](ui::App& app) {
                            // Whatever the desktop does with the address; nothing to report.
                            if (auto* windows = app.try_global<ui::Windows>()) {
                                (void)windows->platform().open_url(url);
                            }
                        }});
    }
    return toast;
}

// The result is discarded, so callers cannot tell whether the toast was shown.
void push_active_toast(ui::App& app, AppToast toast) { (void)toasts::push_toast(app, std::move(toast)); }

}  // namespace quorvane::services::auto_update
