#pragma once
// Application-wide input hooks:
//   - action handlers, run when no element on the focused path handled an action (menu commands, the palette
//     toggle, terminal copy when no input took it);
//   - keystroke interceptors, which see every key-down of every window before key bindings and element listeners
//     and consume it with `window.stop_propagation()` (shortcut recording);
//   - keystroke observers, which see every key-down after it was dispatched (activity tracking).
// UI thread only.

#include <functional>
#include <memory>

#include "ui_framework/input/action.hpp"
#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/subscription.hpp"

namespace ui {

class App;
class Window;

struct KeystrokeEvent {
    Keystroke keystroke;
    const Action* action = nullptr;  // observers: the action a binding dispatched for it, if any
};

using AppActionHandler = std::function<void(const Action&, App&)>;
using KeystrokeHook = std::function<void(const KeystrokeEvent&, Window&, App&)>;

namespace detail {
void add_app_action_handler(App& app, TypeKey type, AppActionHandler handler);
}  // namespace detail

// Handles action A application-wide for the application's lifetime; the most recently added handler of a type
// runs (one handler per dispatch).
template <typename A>
void on_app_action(App& app, std::function<void(const A&, App&)> handler) {
    register_action<A>();
    detail::add_app_action_handler(app, detail::type_key<A>(),
                                   [handler = std::move(handler)](const Action& a, App& x) { handler(*a.as<A>(), x); });
}

// Runs the newest application-wide handler of the action's type; false when there is none.
bool dispatch_app_action(App& app, const Action& action);

Subscription intercept_keystrokes(App& app, KeystrokeHook hook);
Subscription observe_keystrokes(App& app, KeystrokeHook hook);

// Framework internals: the window's key dispatch calls these.
void run_keystroke_interceptors(App& app, const KeystrokeEvent& event, Window& window);
void run_keystroke_observers(App& app, const KeystrokeEvent& event, Window& window);

}  // namespace ui
