/*
 * Lends an entity's value to a callback together with access to the application, and defines the
 * App and entity templates that need this pairing. An update or a build makes a Context on the
 * stack; code inside uses it to queue effects and register callbacks, and those for notifications,
 * events and globals come back later through Entity::update with a fresh Context. The wrappers put
 * in the registry capture weak handles at most, so they keep no entity alive by themselves.
 * app.hpp includes this header at its end, so App is complete here whichever of the two is
 * included first.
 */
#pragma once
// Context<T>: what an entity's update receives besides the value. It gives App access (it converts to App&, and
// forwards the common App calls) and the entity-scoped operations: notify, emit, observe, subscribe, on_release and
// spawn. Callbacks registered through a Context run only while the entity lives and receive its value.

#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "ui_framework/app.hpp"

// Qt's keyword macro `emit` would erase the member name below; keep it out of the way here.
#ifdef emit
#pragma push_macro("emit")
#undef emit
#define UI_FRAMEWORK_RESTORE_EMIT
#endif

namespace ui {

// Borrowed for one call: it holds a plain App reference and is destroyed when the update or build
// returns. A task or deferred callback that outlives the call must capture `weak_entity()`, not
// the Context.
template <typename T>
class Context {
public:
    Context(App& app, WeakEntity<T> self) : app_(app), self_(std::move(self)) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App& app() const { return app_; }
    // Lets a Context stand in for App&, so an update can nest another one with `other.update(cx,
    // f)`.
    operator App&() const { return app_; }

    EntityId entity_id() const { return self_.entity_id(); }
    WeakEntity<T> weak_entity() const { return self_; }
    // A strong handle to this entity (it exists while it is being updated or built).
    Entity<T> entity() const {
        auto strong = self_.upgrade();
        if (!strong) detail::fatal("Context::entity() of an entity that is being released");
        return std::move(*strong);
    }

    // Marks this entity changed: observers run (and views re-render) after the update.
    void notify() { app_.notify(entity_id()); }

    // Emits `event` to the entity's subscribers after the update. T must derive from EventEmitter<E>.
    template <typename E>
    void emit(E event) {
        static_assert(std::is_base_of_v<EventEmitter<E>, T>,
                      "emit<E>: the entity type must derive from EventEmitter<E>");
        // The event moves to the heap because it is delivered after the caller's frame may be
        // gone. The topic comes from the exact type E, so subscribers to a base class of E are not
        // reached, and the subscriber's cast back from void* relies on that match.
        app_.push_effect(detail::Effect{detail::Effect::Kind::Event, entity_id(), detail::type_topic<E>(),
                                        std::make_shared<E>(std::move(event)), nullptr});
    }

    // Calls f(T&, Entity<U>, Context<T>&) whenever `other` notifies, while both entities live.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& other, F&& f) {
        // Both handles are captured weakly and upgraded just for the call, so neither entity can
        // die while f runs. If either is gone, the wrapper returns false without calling f.
        return app_.registry().add(
            detail::SubscriberKey{other.entity_id(), detail::topic<detail::NotifyTopic>()},
            [self = self_, watched = other.downgrade(), f = std::forward<F>(f)](const void*, App& app) mutable {
                auto strong_self = self.upgrade();
                auto strong_other = watched.upgrade_unreleased();
                if (!strong_self || !strong_other) return false;
                // Only this entity's value is lent; the watched one arrives as a handle, and f has
                // to go through that handle to read or update it.
                strong_self->update(app, [&](T& value, Context<T>& cx) { f(value, *strong_other, cx); });
                return true;
            });
    }

    // Calls f(T&, Entity<U>, const E&, Context<T>&) for every event E that `emitter` emits, while this entity lives.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& emitter, F&& f) {
        static_assert(std::is_base_of_v<EventEmitter<E>, U>,
                      "subscribe<E>: the emitter must derive from EventEmitter<E>");
        return app_.registry().add(detail::SubscriberKey{emitter.entity_id(), detail::type_topic<E>()},
                                   [self = self_, source = emitter.downgrade(), f = std::forward<F>(f)](
                                       const void* payload, App& app) mutable {
                                       auto strong_self = self.upgrade();
                                       if (!strong_self) return false;
                                       auto strong_source = source.upgrade_unreleased();
                                       if (!strong_source) return false;
                                       // The reference points into the queued effect's payload, so
                                       // f must copy whatever it wants to keep after returning.
                                       const E& event = *static_cast<const E*>(payload);
                                       strong_self->update(
                                           app, [&](T& value, Context<T>& cx) { f(value, *strong_source, event, cx); });
                                       return true;
                                   });
    }

    // Calls f(T&, Context<T>&) whenever the global G changes, while this entity lives.
    template <typename G, typename F>
    Subscription observe_global(F&& f) {
        // A global belongs to no entity, so its key pairs id 0 with the topic of G, the same topic
        // that App::observe_global uses.
        return app_.registry().add(detail::SubscriberKey{0, detail::type_topic<G>()},
                                   [self = self_, f = std::forward<F>(f)](const void*, App& app) mutable {
                                       auto strong_self = self.upgrade();
                                       if (!strong_self) return false;
                                       strong_self->update(app, [&](T& value, Context<T>& cx) { f(value, cx); });
                                       return true;
                                   });
    }

    // Calls f(T&, App&) just before this entity's value is destroyed.
    template <typename F>
    Subscription on_release(F&& f) {
        // Unlike the other callbacks, this one neither upgrades a handle nor goes through update:
        // the entity is already being released, so f gets the value straight from the registry's
        // pointer, and an App& instead of a Context.
        return app_.registry().add(detail::SubscriberKey{entity_id(), detail::topic<detail::ReleaseTopic>()},
                                   [f = std::forward<F>(f)](const void* value, App& app) mutable {
                                       f(*static_cast<T*>(const_cast<void*>(value)), app);
                                       return true;
                                   });
    }

    // Spawns f(WeakEntity<T>, App&) -> Task<R> on the UI thread; the callable lives as long as the task.
    template <typename F>
    auto spawn(F&& f, std::source_location where = std::source_location::current()) {
        // The callable receives the weak handle, so a long task does not prolong the entity's
        // life; after each co_await it has to update through that handle and accept that the
        // entity may be gone.
        return app_.foreground_executor().spawn_callable(std::remove_cvref_t<F>(std::forward<F>(f)), where, self_,
                                                         app_);
    }

    // Forwarded App calls.
    void defer(std::function<void(App&)> fn) { app_.defer(std::move(fn)); }
    // Gives a plain reference without a lease: changes made through it notify no observers. Use
    // update_global when they must run.
    template <typename G>
    G& global() {
        return app_.template global<G>();
    }
    template <typename G>
    G* try_global() {
        return app_.template try_global<G>();
    }
    template <typename G>
    bool has_global() const {
        return app_.template has_global<G>();
    }
    // Destroys the previous value, so references obtained earlier from global<G>() or
    // try_global<G>() dangle afterwards.
    template <typename G>
    void set_global(G value) {
        app_.set_global(std::move(value));
    }
    // f receives G& and optionally App&, not this Context. This entity stays lent as well while f
    // runs.
    template <typename G, typename F>
    decltype(auto) update_global(F&& f) {
        return app_.template update_global<G>(std::forward<F>(f));
    }
    Instant now() const { return app_.now(); }
    ForegroundExecutor& foreground_executor() { return app_.foreground_executor(); }
    BackgroundExecutor& background_executor() { return app_.background_executor(); }

private:
    App& app_;
    WeakEntity<T> self_;
};

// ---- Entity templates that need the App.

template <typename T>
template <typename F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
    auto& cell = const_cast<detail::EntityCell&>(checked());
    // Declared before the Context and held until f has returned or thrown, so the value stays lent
    // for the whole call. A reference returned by f is passed on as it is and outlives the lease.
    detail::EntityLease lease(app, cell);
    T& value = *static_cast<T*>(cell.value);
    // A callable that accepts both forms, such as a variadic generic lambda, gets the one with the
    // Context.
    if constexpr (std::is_invocable_v<F, T&, Context<T>&>) {
        Context<T> cx(app, downgrade());
        return std::invoke(std::forward<F>(f), value, cx);
    } else {
        return std::invoke(std::forward<F>(f), value);
    }
}

// The result tells a dead entity from a finished call: a void f gives a bool, any other an
// optional. If f returns false, the caller gets an optional that holds false and itself tests
// true. R drops references, so the optional stores its own value.
template <typename T>
template <typename F>
auto WeakEntity<T>::update(App& app, F&& f) const {
    using R = std::remove_cvref_t<decltype(std::declval<const Entity<T>&>().update(app, std::forward<F>(f)))>;
    // The strong handle keeps the entity alive until f returns, even if f drops the other handles.
    auto strong = upgrade();
    if constexpr (std::is_void_v<R>) {
        if (!strong) return false;
        strong->update(app, std::forward<F>(f));
        return true;
    } else {
        if (!strong) return std::optional<R>();
        return std::optional<R>(strong->update(app, std::forward<F>(f)));
    }
}

template <typename T>
template <typename F>
auto WeakEntity<T>::update(F&& f) const {
    using R = std::remove_cvref_t<decltype(std::declval<const Entity<T>&>().update(std::declval<App&>(),
                                                                                   std::forward<F>(f)))>;
    // Finds the App through the cell, for callers that have none at hand. An empty handle or an
    // unavailable App gives the same result as a dead entity, so callers need one check.
    App* app = cell_ ? detail::try_app_of(*cell_) : nullptr;
    if (!app) {
        if constexpr (std::is_void_v<R>) {
            return false;
        } else {
            return std::optional<R>();
        }
    }
    return update(*app, std::forward<F>(f));
}

// Forgets the id only while no value was installed; a filled cell belongs to its entity handles.
// The store is held weakly, so a reservation that outlives it has nothing to undo.
template <typename T>
Reservation<T>::~Reservation() {
    if (cell_ && !cell_->value) {
        if (auto store = cell_->store.lock()) store->forget(cell_->id);
    }
}

// ---- App templates that need Context.

template <typename T>
Reservation<T> App::reserve_entity() {
    return Reservation<T>(entities_->create(detail::type_key<T>()));
}

// The handle exists before the value, so `build` can call cx.entity() or register callbacks for
// the new id. Until `build` returns, the cell has no value to read.
template <typename T, typename F>
Entity<T> App::insert_entity(Reservation<T> reservation, F&& build) {
    auto cell = reservation.take();
    if (!cell) detail::fatal("insert_entity with a used reservation");
    Entity<T> handle(cell);
    cell->leased = true;  // no update of the entity while it is being built
    {
        // Effects queued by `build` wait at least until this scope closes. By then the value is
        // stored and the lease flag cleared, so an observer run at that point can update the new
        // entity. Moving those assignments below the block would break this.
        detail::UpdateScope scope(*this);
        T* value;
        if constexpr (std::is_invocable_v<F, Context<T>&>) {
            Context<T> cx(*this, handle.downgrade());
            value = new T(std::invoke(std::forward<F>(build), cx));
        } else {
            value = new T(std::forward<F>(build));
        }
        cell->value = value;
        // The cell keeps only a void*, so the matching deleter is recorded while T is still known.
        cell->destroy = &destroy_value<T>;
        cell->leased = false;
    }
    return handle;
}

// Reserving first gives the entity its id before `build` runs; call the two steps separately when
// other code needs the id earlier.
template <typename T, typename F>
Entity<T> App::make_entity(F&& build) {
    return insert_entity<T>(reserve_entity<T>(), std::forward<F>(build));
}

// f gets a handle, not a lent value, so it is free to call update on the entity itself.
template <typename U, typename F>
Subscription App::observe(const Entity<U>& entity, F&& f) {
    return registry_->add(detail::SubscriberKey{entity.entity_id(), detail::topic<detail::NotifyTopic>()},
                          [watched = entity.downgrade(), f = std::forward<F>(f)](const void*, App& app) mutable {
                              auto strong = watched.upgrade_unreleased();
                              if (!strong) return false;
                              f(*strong, app);
                              return true;
                          });
}

template <typename E, typename U, typename F>
Subscription App::subscribe(const Entity<U>& entity, F&& f) {
    static_assert(std::is_base_of_v<EventEmitter<E>, U>, "subscribe<E>: the emitter must derive from EventEmitter<E>");
    // Keyed by emitter and event type, which makes the cast of the payload to E valid. The event
    // is borrowed for the call only.
    return registry_->add(detail::SubscriberKey{entity.entity_id(), detail::type_topic<E>()},
                          [source = entity.downgrade(), f = std::forward<F>(f)](const void* payload, App& app) mutable {
                              auto strong = source.upgrade_unreleased();
                              if (!strong) return false;
                              f(*strong, *static_cast<const E*>(payload), app);
                              return true;
                          });
}

// f sees the value in its last moments through a plain reference; keeping that reference or its
// address would leave it dangling.
template <typename U, typename F>
Subscription App::observe_release(const Entity<U>& entity, F&& f) {
    return registry_->add(detail::SubscriberKey{entity.entity_id(), detail::topic<detail::ReleaseTopic>()},
                          [f = std::forward<F>(f)](const void* value, App& app) mutable {
                              f(*static_cast<U*>(const_cast<void*>(value)), app);
                              return true;
                          });
}

}  // namespace ui

#ifdef UI_FRAMEWORK_RESTORE_EMIT
#undef UI_FRAMEWORK_RESTORE_EMIT
#pragma pop_macro("emit")
#endif
