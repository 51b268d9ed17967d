#include "quorvane/services/session/session_view.hpp"

#include "ui_framework/app.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::session {

namespace {

// Copies the hook before calling it, so that a hook that replaces the global does not run from a destroyed function.
template <typename Member, typename... Args>
void call_hook(ui::App& app, Member member, Args... args) {
    const SessionViewHooks* hooks = app.try_global<SessionViewHooks>();
    if (hooks == nullptr || !(hooks->*member)) return;
    auto hook = hooks->*member;
    hook(app, args...);
}

}  // namespace

void navigate(ui::App& app, SessionRoute route, RouteTransition transition) {
    call_hook(app, &SessionViewHooks::navigate, route, transition);
}

void reset_main_shell(ui::App& app) { call_hook(app, &SessionViewHooks::reset_main_shell); }

void render_main_shell(ui::App& app) { call_hook(app, &SessionViewHooks::render_main_shell); }

void remove_main_shell(ui::App& app) { call_hook(app, &SessionViewHooks::remove_main_shell); }

void refresh_windows(ui::App& app) {
    const ui::Windows* windows = app.try_global<ui::Windows>();
    if (windows == nullptr) return;
    // A copy: a refresh may open or close nothing, but the list must not change under the loop either way.
    const auto open = windows->all();
    for (const auto& window : open) window->refresh();
}

}  // namespace quorvane::services::session
