#pragma once
// App: the application context. It owns the typed globals, the entities, the subscriptions and the executors, and
// it orders effects: whatever an update causes (observer calls, events, global-change notifications, deferred work,
// releases of dropped entities) is queued and delivered when the outermost update ends, never in the middle of the
// caller's code and never re-entrantly. Every App method is for the UI thread.
//
// An update is any of: `update(f)`, `update_global`, `set_global`, `remove_global`, an entity update, one step of a
// task, one effect callback. Calls made outside of any update are their own update.
//
//     app.set_global(Settings{});
//     auto sub = app.observe_global<Settings>([](ui::App& app) { /* runs after the update that changed it */ });
//     app.update_global<Settings>([](Settings& s, ui::App&) { s.theme = "dark"; });
//
//     auto counter = app.make_entity<Counter>([](ui::Context<Counter>& cx) { return Counter{}; });
//     counter.update(app, [](Counter& c, ui::Context<Counter>& cx) { ++c.value; cx.notify(); });
//
//     auto task = app.spawn([](ui::App& app) -> ui::Task<void> {
//         auto bytes = co_await app.background_executor().spawn([] { return read_file(); });
//         co_await ui::Timer::after(std::chrono::seconds(5));
//     });  // dropping `task` cancels it; task.detach() lets it run on

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ui_framework/channel.hpp"
#include "ui_framework/clock.hpp"
#include "ui_framework/dispatcher.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/executor.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/type_key.hpp"

namespace ui {

class App;

namespace detail {

struct Effect {
    enum class Kind { Notify, Event, GlobalChanged, Defer };
    Kind kind;
    EntityId entity = 0;
    std::uintptr_t topic = 0;
    std::shared_ptr<void> payload;
    std::function<void(App&)> run;
};

// Lends a global for one update; refuses a missing or already-lent global; marks it changed at the end.
class GlobalLease {
public:
    GlobalLease(App& app, TypeKey type, const char* operation);
    GlobalLease(const GlobalLease&) = delete;
    GlobalLease& operator=(const GlobalLease&) = delete;
    ~GlobalLease();
    void* value() const { return value_; }

private:
    App& app_;
    TypeKey type_;
    void* value_;
};

// Opens an update for its lifetime.
class UpdateScope {
public:
    explicit UpdateScope(App& app);
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;
    ~UpdateScope();

private:
    App& app_;
};

struct NotifyTopic;
struct ReleaseTopic;
struct QuitTopic;

template <typename T>
std::uintptr_t type_topic() {
    return reinterpret_cast<std::uintptr_t>(type_key<T>().id);
}

}  // namespace detail

class App {
public:
    // `dispatcher` is the run loop's platform edge (Qt or the test loop); `background_threads` == 0 picks a count.
    explicit App(std::shared_ptr<Dispatcher> dispatcher, std::size_t background_threads = 0);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Stops the background pool (running jobs finish), cancels every task, destroys globals and entities (without
    // release callbacks) and closes the dispatcher, so late cross-thread completions are harmless.
    ~App();

    // ---- Globals: one value per type.

    // Installs `value`, replacing (and destroying) any previous one; observers run at the end of the update.
    template <typename T>
    void set_global(T value) {
        install_global(detail::type_key<T>(), new T(std::move(value)), &destroy_value<T>);
    }
    // Installs a T built in place from `args` (for globals that cannot be moved), replacing any previous one.
    template <typename T, typename... Args>
    T& emplace_global(Args&&... args) {
        auto* value = new T(std::forward<Args>(args)...);
        install_global(detail::type_key<T>(), value, &destroy_value<T>);
        return *value;
    }
    // The global; fatal, naming the type, when absent.
    template <typename T>
    T& global() {
        return *static_cast<T*>(global_or_fatal(detail::type_key<T>()));
    }
    template <typename T>
    const T& global() const {
        return *static_cast<const T*>(global_or_fatal(detail::type_key<T>()));
    }
    template <typename T>
    T* try_global() {
        return static_cast<T*>(find_global(detail::type_key<T>()));
    }
    template <typename T>
    const T* try_global() const {
        return static_cast<const T*>(find_global(detail::type_key<T>()));
    }
    template <typename T>
    bool has_global() const {
        return find_global(detail::type_key<T>()) != nullptr;
    }
    // Takes the global out (observers are notified); std::nullopt when absent.
    template <typename T>
    std::optional<T> remove_global() {
        void* raw = take_global(detail::type_key<T>());
        if (!raw) return std::nullopt;
        std::unique_ptr<T> owned(static_cast<T*>(raw));
        return std::optional<T>(std::move(*owned));
    }
    // Calls f(T&, App&) (or f(T&)) with the global lent for one update; fatal when absent or already being updated.
    // Marks the global changed: its observers run once, when the outermost update ends.
    template <typename T, typename F>
    decltype(auto) update_global(F&& f) {
        detail::GlobalLease lease(*this, detail::type_key<T>(), "update_global");
        T& value = *static_cast<T*>(lease.value());
        if constexpr (std::is_invocable_v<F, T&, App&>) {
            return std::invoke(std::forward<F>(f), value, *this);
        } else {
            return std::invoke(std::forward<F>(f), value);
        }
    }
    // As update_global, installing T{} first when absent.
    template <typename T, typename F>
    decltype(auto) update_default_global(F&& f) {
        if (!has_global<T>()) install_global(detail::type_key<T>(), new T{}, &destroy_value<T>);
        return update_global<T>(std::forward<F>(f));
    }
    // Calls `callback` at the end of every update in which the global was set, updated or removed.
    template <typename T>
    Subscription observe_global(std::function<void(App&)> callback) {
        return observe_global_key(detail::type_topic<T>(), std::move(callback));
    }

    // ---- Entities.

    // Creates an entity from build(Context<T>&) -> T, or from a T value.
    template <typename T, typename F>
    Entity<T> make_entity(F&& build);
    template <typename T, typename F>
    Entity<T> new_entity(F&& build) {
        return make_entity<T>(std::forward<F>(build));
    }
    // Reserves an id now; `insert_entity` fills it. A reservation dropped unused is forgotten.
    template <typename T>
    Reservation<T> reserve_entity();
    template <typename T, typename F>
    Entity<T> insert_entity(Reservation<T> reservation, F&& build);

    // Calls f(Entity<U>, App&) at the end of every update in which `entity` called notify().
    template <typename U, typename F>
    Subscription observe(const Entity<U>& entity, F&& f);
    // Calls f(Entity<U>, const E&, App&) for every event E the entity emits.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& entity, F&& f);
    // Calls f(U&, App&) just before the entity's value is destroyed.
    template <typename U, typename F>
    Subscription observe_release(const Entity<U>& entity, F&& f);

    // Marks an entity as changed: its observers run at the end of the update.
    void notify(EntityId entity);
    // Calls f(id, App&) for every entity notification (the window layer uses it to find views to re-render).
    Subscription observe_notifications(std::function<void(EntityId, App&)> callback);

    // ---- Updates and effects.

    // Runs f(App&) as an update; effects it causes are delivered when the outermost update ends.
    template <typename F>
    decltype(auto) update(F&& f) {
        detail::UpdateScope scope(*this);
        return std::invoke(std::forward<F>(f), *this);
    }
    // Runs `fn` after the current update (at once when called outside of any update).
    void defer(std::function<void(App&)> fn);

    // ---- Executors, tasks and time.

    ForegroundExecutor& foreground_executor() { return foreground_; }
    BackgroundExecutor& background_executor() { return background_; }

    // Spawns a task on the UI thread: a Task<R>, or a callable f(App&) / f() returning one (kept alive, captures
    // included, as long as the task). The first step runs on the next turn of the run loop.
    template <typename F>
    auto spawn(F&& f, std::source_location where = std::source_location::current()) {
        using Plain = std::remove_cvref_t<F>;
        if constexpr (std::is_invocable_v<Plain&, App&>) {
            return foreground_.spawn_callable(Plain(std::forward<F>(f)), where, *this);
        } else if constexpr (std::is_invocable_v<Plain&>) {
            return foreground_.spawn_callable(Plain(std::forward<F>(f)), where);
        } else {
            return foreground_.spawn(std::forward<F>(f), where);
        }
    }

    // The application's monotonic time (the manual clock in the test application).
    Instant now() const { return dispatcher_->now(); }
    Dispatcher& dispatcher() const { return *dispatcher_; }

    // ---- Quitting.

    // Calls `fn` when the application quits.
    Subscription on_quit(std::function<void(App&)> fn);
    // Runs the quit callbacks (once per application, however often quit is requested), then asks the run loop to
    // stop.
    void quit();
    // Runs the quit callbacks unless they already ran; for run loops that stop on their own.
    void run_quit_callbacks();
    // Whether the application is quitting (quit was asked for, or the run loop is ending): no frame drawn now would
    // be seen long.
    bool quitting() const { return quit_callbacks_ran_ || shutting_down_; }

    // ---- Framework internals.
    detail::SubscriberRegistry& registry() { return *registry_; }
    void push_effect(detail::Effect effect);
    void begin_update();
    void end_update();
    void mark_global_changed(detail::TypeKey type);
    void entity_dropped();
    void release_global_lease(detail::TypeKey type);
    void* lease_global(detail::TypeKey type, const char* operation);

private:
    struct GlobalSlot {
        void* value;
        void (*destroy)(void*);
        bool leased;
        std::string_view name;
    };

    template <typename T>
    static void destroy_value(void* value) {
        delete static_cast<T*>(value);
    }

    void install_global(detail::TypeKey type, void* value, void (*destroy)(void*));
    void* find_global(detail::TypeKey type) const;
    void* global_or_fatal(detail::TypeKey type) const;
    void* take_global(detail::TypeKey type);
    Subscription observe_global_key(std::uintptr_t topic, std::function<void(App&)> callback);
    void flush_effects();
    void apply(detail::Effect& effect);
    void release_dropped_entities();
    void clear_globals();

    std::shared_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<detail::SubscriberRegistry> registry_;
    std::shared_ptr<detail::EntityStore> entities_;
    std::unordered_map<const void*, GlobalSlot> globals_;
    std::deque<detail::Effect> effects_;
    std::unordered_set<EntityId> pending_notifications_;
    std::unordered_set<const void*> pending_global_changes_;
    std::size_t update_depth_ = 0;
    bool flushing_ = false;
    bool shutting_down_ = false;
    bool quit_callbacks_ran_ = false;
    BackgroundExecutor background_;
    ForegroundExecutor foreground_;
};

}  // namespace ui

#include "ui_framework/context.hpp"
