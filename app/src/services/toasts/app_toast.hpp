#pragma once
// The application toast and the one call that shows it. The toast layer of the main window installs `ToastLayer`
// when it is built; until then (and in a process without a window) `push_toast` shows nothing and says so.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class App;
}

namespace quorvane::services::toasts {

enum class ToastKind { Info, Success, Warning, Error };
// The default icon of a kind: "info-circle", "check", "alert-circle", "alert-circle".
std::string_view default_icon(ToastKind kind);

// A button under the toast's text. Clicking it runs `run`; it does not close the toast.
struct ToastAction {
    std::string id;  // the button's element id, fixed per button
    std::string label;
    int variant = 0;  // the application's button variant
    std::function<void(ui::App&)> run;
};

struct AppToast {
    ToastKind kind = ToastKind::Info;
    std::optional<std::string> id;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::vector<ToastAction> actions;                   // buttons, in order
    std::optional<std::chrono::milliseconds> duration;  // 5 seconds when none
    bool persistent = false;                            // stays until the user closes it
};

// Global: the toast layer of the active window, as the services see it. Its installer hands the toasts to the
// component library's layer (`ui_primitives::toast`, which replaces a live toast with the same id, dismisses the
// oldest beyond the visible limit and runs the auto-dismiss timers); the services need no window for it.
// `dismiss` lets the first live toast with the id leave (with its exit animation).
struct ToastLayer {
    std::function<void(ui::App&, AppToast)> push;
    std::function<void(ui::App&, std::string_view id)> dismiss = {};
};

// Shows `toast` on the active window's toast layer; false when there is none (the toast is dropped).
bool push_toast(ui::App& app, AppToast toast);
// Dismisses the first live toast with `id` on the active window's toast layer; nothing when there is none.
void dismiss_toast(ui::App& app, std::string_view id);

}  // namespace quorvane::services::toasts
