#pragma once
// What the session transitions ask of the window: the route of the application router and the main shell. The
// screens install `SessionViewHooks` when the router and the main shell exist; until then (and in tests that install
// none) these calls do nothing, so the services run without a window.
//
// The hooks run on the UI thread from handlers on the application context, outside any update of the main shell or
// its tab manager.

#include <functional>

namespace ui {
class App;
}

namespace quorvane::services::session {

// The three routes of the application router that the session transitions go to.
enum class SessionRoute { AuthenticationShell, Syncing, MainShell };
// The router's default transition, or none (locking replaces the main shell at once).
enum class RouteTransition { Default, None };

// Global, installed by the screens.
struct SessionViewHooks {
    // Replaces the router's route (replace to the current route changes nothing).
    std::function<void(ui::App&, SessionRoute, RouteTransition)> navigate;
    // While the main shell exists: closes every tab after the fixed leading ones and hides the settings overlay.
    std::function<void(ui::App&)> reset_main_shell;
    // While the main shell exists: renders it again (its account menu shows which accounts are unlocked).
    std::function<void(ui::App&)> render_main_shell;
    // Removes the main shell's handle global (its views go with the route change made before).
    std::function<void(ui::App&)> remove_main_shell;
};

void navigate(ui::App& app, SessionRoute route, RouteTransition transition = RouteTransition::Default);
void reset_main_shell(ui::App& app);
void render_main_shell(ui::App& app);
void remove_main_shell(ui::App& app);

// Asks every open window to render again (nothing without windows).
void refresh_windows(ui::App& app);

}  // namespace quorvane::services::session
