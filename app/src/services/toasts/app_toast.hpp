#pragma once
// The application toast and the one call that shows it. The toast layer of the main window installs `ToastLayer`
// when it is built; until then (and in a process without a window) `push_toast` shows nothing and says so.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace ui {
class App;
}

namespace quorvane::services::toasts {

enum class ToastKind { Info, Success, Warning, Error };
// The default icon of a kind: "info-circle", "check", "alert-circle", "alert-circle".
std::string_view default_icon(ToastKind kind);

struct ToastAction {
    std::string label;
    std::function<void(ui::App&)> run;
};

struct AppToast {
    ToastKind kind = ToastKind::Info;
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::optional<ToastAction> action;
    std::optional<std::chrono::milliseconds> duration;  // 5 seconds when none
    bool persistent = false;                            // stays until the user closes it
};

// Global: the toast layer of the active window. `push` removes a live toast with the same id first, adds the new
// one, dismisses the oldest beyond the visible limit and starts the auto-dismiss timer of a non-persistent toast.
struct ToastLayer {
    std::function<void(ui::App&, AppToast)> push;
};

// Shows `toast` on the active window's toast layer; false when there is none (the toast is dropped).
bool push_toast(ui::App& app, AppToast toast);

}  // namespace quorvane::services::toasts
