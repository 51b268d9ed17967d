/*
 * Stores an application's action handlers and keystroke hooks in one Hooks object held by an
 * application global, which is created on first use. Dispatching an action picks the newest
 * handler of its type, while a key event goes through the interceptors or the observers in the
 * order they were added. Callbacks may change these lists while they run, so each is called
 * through a shared pointer copied beforehand.
 */
#include "ui_framework/input/app_input.hpp"

#include <map>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

namespace {

struct Hooks {
    std::vector<std::pair<detail::TypeKey, std::shared_ptr<AppActionHandler>>> action_handlers;
    std::map<std::uint64_t, std::shared_ptr<KeystrokeHook>> interceptors;
    std::map<std::uint64_t, std::shared_ptr<KeystrokeHook>> observers;
    std::uint64_t next_id = 1;
};

// The application global; subscriptions hold the state weakly, so they may outlive the application.
struct AppInputHooks {
    std::shared_ptr<Hooks> hooks = std::make_shared<Hooks>();
};

Hooks& hooks_of(App& app) {
    if (AppInputHooks* existing = app.try_global<AppInputHooks>()) {
        return *existing->hooks;
    }
    return *app.emplace_global<AppInputHooks>().hooks;
}

std::shared_ptr<Hooks> shared_hooks_of(App& app) {
    // Makes sure the global exists before the lookup below.
    hooks_of(app);
    return app.global<AppInputHooks>().hooks;
}

Subscription add_hook(App& app, std::map<std::uint64_t, std::shared_ptr<KeystrokeHook>> Hooks::*list,
                      KeystrokeHook hook) {
    std::shared_ptr<Hooks> hooks = shared_hooks_of(app);
    // Ids only grow, so the map's key order is the order of registration, and a removed hook's id
    // is not handed out again.
    std::uint64_t id = hooks->next_id++;
    ((*hooks).*list).emplace(id, std::make_shared<KeystrokeHook>(std::move(hook)));
    return Subscription([weak = std::weak_ptr<Hooks>(hooks), list, id] {
        if (auto h = weak.lock()) {
            ((*h).*list).erase(id);
        }
    });
}

void run_hooks(App& app, std::map<std::uint64_t, std::shared_ptr<KeystrokeHook>> Hooks::*list,
               const KeystrokeEvent& event, Window& window, bool stop_when_consumed) {
    Hooks& hooks = hooks_of(app);
    // A hook may remove itself or others, which could invalidate an iterator into the live map.
    // The copy also keeps a hook alive while it removes itself, and a hook added during the run
    // does not see this event.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<KeystrokeHook>>> snapshot((hooks.*list).begin(),
                                                                                   (hooks.*list).end());
    for (auto& [id, hook] : snapshot) {
        if (!(hooks.*list).contains(id)) {
            continue;  // removed by an earlier hook
        }
        (*hook)(event, window, app);
        if (stop_when_consumed && window.propagation_stopped()) {
            return;
        }
    }
}

}  // namespace

namespace detail {

void add_app_action_handler(App& app, TypeKey type, AppActionHandler handler) {
    hooks_of(app).action_handlers.emplace_back(type, std::make_shared<AppActionHandler>(std::move(handler)));
}

}  // namespace detail

bool dispatch_app_action(App& app, const Action& action) {
    const auto& handlers = hooks_of(app).action_handlers;
    // Walks backwards so that the newest handler wins: with handlers of one type at positions 0
    // and 2, only the one at 2 runs.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if (it->first == action.type()) {
            // Copied because the handler may register another, and growing the vector would leave
            // `it` dangling.
            std::shared_ptr<AppActionHandler> handler = it->second;
            (*handler)(action, app);
            return true;
        }
    }
    return false;
}

Subscription intercept_keystrokes(App& app, KeystrokeHook hook) {
    return add_hook(app, &Hooks::interceptors, std::move(hook));
}

Subscription observe_keystrokes(App& app, KeystrokeHook hook) {
    return add_hook(app, &Hooks::observers, std::move(hook));
}

void run_keystroke_interceptors(App& app, const KeystrokeEvent& event, Window& window) {
    run_hooks(app, &Hooks::interceptors, event, window, true);
}

void run_keystroke_observers(App& app, const KeystrokeEvent& event, Window& window) {
    run_hooks(app, &Hooks::observers, event, window, false);
}

}  // namespace ui
