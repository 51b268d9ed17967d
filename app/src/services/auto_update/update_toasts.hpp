#pragma once
// The updater's toasts. Every one carries the id "auto-update", so a new one replaces the one before: at most one
// updater toast is live at a time. Background checks never show one.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/toasts/app_toast.hpp"

namespace ui {
class App;
}

namespace quorvane::services::auto_update {

inline constexpr std::string_view kUpdateToastId = "auto-update";

// "Update available" / "Version {version} is ready in Settings or the title bar"; info, 5 s.
toasts::AppToast build_available_toast(std::string_view version);
// "You're up to date" / "No new updates available"; info, 5 s.
toasts::AppToast build_up_to_date_toast();
// An error toast with the given texts and a Retry button (`run_action` with Retry); 5 s.
toasts::AppToast build_error_toast(std::string title, std::string description);
// "Updated to version: {version}" with Restart, and View Notes when there is a release address; success, stays until
// closed or replaced.
toasts::AppToast build_installed_toast(std::string_view version, std::optional<std::string> release_url);

// Shows the toast on the active window's toast layer; dropped silently when there is none.
void push_active_toast(ui::App& app, toasts::AppToast toast);

}  // namespace quorvane::services::auto_update
