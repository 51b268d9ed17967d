/*
 * Keeps an application's entities, globals and subscriptions, and queues effects that tell
 * observers what changed. Updates nest by a depth counter; when the outermost one ends,
 * flush_effects applies queued effects in order and releases entities without strong handles
 * whenever the queue runs empty. Effects raised by observers join the same queue instead of
 * starting a nested flush. Updates must run on the UI thread, and misuse such as updating an
 * entity already being updated aborts the process.
 */
#include "ui_framework/app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace ui {

namespace detail {

void fatal(std::string_view message) {
    // The length is passed explicitly because a string_view need not end in a null character.
    std::fprintf(stderr, "ui: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

// ---- entity handles

void retain(EntityCell& cell) { ++cell.strong; }

// Reaching zero does not destroy the value here. The store queues the cell, and a flush destroys
// it later if no handle has been taken by then.
void release(const std::shared_ptr<EntityCell>& cell) {
    if (!cell || cell->strong == 0) return;
    if (--cell->strong > 0) return;
    if (auto store = cell->store.lock()) store->strong_count_reached_zero(cell);
}

// Gives null once the store is gone or the App's destructor has cleared the store's back pointer,
// so handles may outlive the App.
App* try_app_of(const EntityCell& cell) {
    auto store = cell.store.lock();
    return store ? store->app : nullptr;
}

App& app_of(const EntityCell& cell) {
    App* app = try_app_of(cell);
    if (!app)
        fatal(fmt::format("use of entity #{} of type {} after its application was destroyed", cell.id, cell.type.name));
    return *app;
}

namespace {
thread_local std::unordered_set<EntityId>* entity_access_log = nullptr;
}  // namespace

// Scopes nest: while an inner one is open its set alone receives the ids, and its destructor puts
// the outer set back.
EntityAccessScope::EntityAccessScope(std::unordered_set<EntityId>& accessed) : previous_(entity_access_log) {
    entity_access_log = &accessed;
}

EntityAccessScope::~EntityAccessScope() { entity_access_log = previous_; }

void note_entity_access(EntityId id) {
    if (entity_access_log) {
        entity_access_log->insert(id);
    }
}

void check_readable(const EntityCell& cell) {
    note_entity_access(cell.id);
    // A cell with no value but a lease is still being built; with neither it has been released. A
    // value together with a lease means an update further up the stack has it.
    if (cell.released || (!cell.value && !cell.leased)) {
        fatal(fmt::format("read of released entity #{} of type {}", cell.id, cell.type.name));
    }
    if (!cell.value)
        fatal(fmt::format("read of entity #{} of type {} while it is being built", cell.id, cell.type.name));
    if (cell.leased) {
        fatal(fmt::format("read of entity #{} of type {} while it is being updated (use the value the update lends)",
                          cell.id, cell.type.name));
    }
}

// Every check comes before the lease is taken. The open update then holds back the flush until the
// lease ends.
EntityLease::EntityLease(App& app, EntityCell& cell) : app_(app), cell_(cell) {
    if (cell.released) fatal(fmt::format("update of released entity #{} of type {}", cell.id, cell.type.name));
    if (cell.leased) {
        if (!cell.value) {
            fatal(fmt::format("update of entity #{} of type {} while it is being built", cell.id, cell.type.name));
        }
        fatal(
            fmt::format("re-entrant update of entity #{} of type {}: it is already being updated further up "
                        "the stack",
                        cell.id, cell.type.name));
    }
    if (!cell.value) fatal(fmt::format("update of entity #{} of type {} that holds no value", cell.id, cell.type.name));
    if (try_app_of(cell) != &app) {
        fatal(fmt::format("update of entity #{} of type {} through an App that does not own it", cell.id,
                          cell.type.name));
    }
    cell.leased = true;
    note_entity_access(cell.id);
    app_.begin_update();
}

EntityLease::~EntityLease() {
    // The lease must end first: end_update may flush, and an observer may read or update this very
    // entity.
    cell_.leased = false;
    app_.end_update();
}

std::shared_ptr<EntityCell> EntityStore::create(TypeKey type) {
    auto cell = std::make_shared<EntityCell>();
    cell->id = next_id_++;
    cell->type = type;
    // The link back is weak, since the store's map owns the cell and a strong one would form a
    // cycle.
    cell->store = weak_from_this();
    cells_.emplace(cell->id, cell);
    return cell;
}

void EntityStore::strong_count_reached_zero(const std::shared_ptr<EntityCell>& cell) {
    if (cell->released) return;
    // A cell can land here twice if it is retained and dropped again before the flush;
    // release_dropped_entities skips the spent entry.
    dropped_.push_back(cell);
    if (app) app->entity_dropped();
}

void EntityStore::destroy_all() {
    // Destructors may create entities, so the map is moved out before it is walked and the loop
    // repeats until no new ones appear.
    while (!cells_.empty()) {
        auto cells = std::move(cells_);
        cells_.clear();
        for (auto& [id, cell] : cells) {
            cell->released = true;
            // The pointer is cleared before the destructor runs, so code reached from there finds
            // no half-destroyed value.
            if (auto* value = std::exchange(cell->value, nullptr)) cell->destroy(value);
        }
    }
    dropped_.clear();
}

// ---- update scopes

UpdateScope::UpdateScope(App& app) : app_(app) { app_.begin_update(); }
UpdateScope::~UpdateScope() { app_.end_update(); }

GlobalLease::GlobalLease(App& app, TypeKey type, const char* operation)
    : app_(app), type_(type), value_(app.lease_global(type, operation)) {
    app_.begin_update();
}

GlobalLease::~GlobalLease() {
    // The lease ends before the flush so that observers can update the same global. The change is
    // marked while the update is still open, which leaves the flush to end_update.
    app_.release_global_lease(type_);
    app_.mark_global_changed(type_);
    app_.end_update();
}

}  // namespace detail

App::App(std::shared_ptr<Dispatcher> dispatcher, std::size_t background_threads)
    : dispatcher_(std::move(dispatcher)),
      registry_(std::make_shared<detail::SubscriberRegistry>()),
      entities_(std::make_shared<detail::EntityStore>(*this)),
      background_(background_threads),
      foreground_(*this, dispatcher_) {
    if (!dispatcher_) detail::fatal("ui::App needs a dispatcher");
}

App::~App() {
    // Set first: from here on push_effect and flush_effects do nothing, so destructors below
    // cannot wake observers.
    shutting_down_ = true;
    background_.shutdown();
    foreground_.shutdown();
    clear_globals();
    entities_->destroy_all();
    // Cleared after the entities are destroyed, because their destructors may still reach the App
    // through handles.
    entities_->app = nullptr;
    effects_.clear();
    registry_->clear();
    // Closed last, since an update opened by a destructor above still asks the dispatcher which
    // thread it is on.
    dispatcher_->close();
}

// ---- globals

void App::install_global(detail::TypeKey type, void* value, void (*destroy)(void*)) {
    // Holds back the flush until the old value has been destroyed, so observers see the new one in
    // a settled state.
    detail::UpdateScope scope(*this);
    void* old = nullptr;
    void (*old_destroy)(void*) = nullptr;
    auto found = globals_.find(type.id);
    if (found != globals_.end()) {
        if (found->second.leased) {
            destroy(value);
            detail::fatal(fmt::format("set_global<{}> while that global is being updated", type.name));
        }
        old = found->second.value;
        old_destroy = found->second.destroy;
        found->second.value = value;
        found->second.destroy = destroy;
    } else {
        globals_.emplace(type.id, GlobalSlot{value, destroy, false, type.name});
    }
    mark_global_changed(type);
    if (old) old_destroy(old);  // after the new value is in place: its destructor may look the global up
}

void* App::find_global(detail::TypeKey type) const {
    auto found = globals_.find(type.id);
    return found == globals_.end() ? nullptr : found->second.value;
}

void* App::global_or_fatal(detail::TypeKey type) const {
    void* value = find_global(type);
    if (!value) detail::fatal(fmt::format("no global of type {} is installed", type.name));
    return value;
}

void* App::take_global(detail::TypeKey type) {
    auto found = globals_.find(type.id);
    if (found == globals_.end()) return nullptr;
    if (found->second.leased) {
        detail::fatal(fmt::format("remove_global<{}> while that global is being updated", type.name));
    }
    void* value = found->second.value;
    globals_.erase(found);
    // The entry is already erased when this scope ends, so observers flushed here find no such
    // global. The value is not destroyed; its pointer goes to the caller.
    detail::UpdateScope scope(*this);
    mark_global_changed(type);
    return value;
}

void* App::lease_global(detail::TypeKey type, const char* operation) {
    auto found = globals_.find(type.id);
    if (found == globals_.end())
        detail::fatal(fmt::format("{}<{}>: no such global is installed", operation, type.name));
    if (found->second.leased) {
        detail::fatal(fmt::format("{}<{}> while that global is already being updated further up the stack", operation,
                                  type.name));
    }
    found->second.leased = true;
    return found->second.value;
}

void App::release_global_lease(detail::TypeKey type) {
    auto found = globals_.find(type.id);
    // Looked up again by type rather than through a kept pointer, and a missing entry is ignored.
    if (found != globals_.end()) found->second.leased = false;
}

void App::clear_globals() {
    // Destructors of globals may touch other globals: take one at a time until none is left.
    while (!globals_.empty()) {
        auto it = globals_.begin();
        // The slot is copied and erased before its destructor runs, so a lookup of the same type
        // from there finds nothing and changes to the map cannot upset the iterator.
        GlobalSlot slot = it->second;
        globals_.erase(it);
        slot.destroy(slot.value);
    }
}

Subscription App::observe_global_key(std::uintptr_t topic, std::function<void(App&)> callback) {
    // Entity 0 in the key means the topic belongs to no entity. The topic must be the type id as
    // an integer, as mark_global_changed queues it.
    return registry_->add(detail::SubscriberKey{0, topic}, [callback = std::move(callback)](const void*, App& app) {
        callback(app);
        return true;
    });
}

void App::mark_global_changed(detail::TypeKey type) {
    // Three changes to one global within an update queue a single effect; the id leaves the set
    // when that effect is applied.
    if (!pending_global_changes_.insert(type.id).second) return;
    push_effect(detail::Effect{detail::Effect::Kind::GlobalChanged, 0, reinterpret_cast<std::uintptr_t>(type.id),
                               nullptr, nullptr});
}

// ---- entities

void App::notify(EntityId entity) {
    // Repeated calls before delivery collapse into one effect for the entity.
    if (!pending_notifications_.insert(entity).second) return;
    push_effect(detail::Effect{detail::Effect::Kind::Notify, entity, 0, nullptr, nullptr});
}

Subscription App::observe_notifications(std::function<void(EntityId, App&)> callback) {
    // Key 0 hears about every entity's notification, which is why apply passes the id as the
    // payload here and null to the entity's own observers.
    return registry_->add(detail::SubscriberKey{0, detail::topic<detail::NotifyTopic>()},
                          [callback = std::move(callback)](const void* id, App& app) {
                              callback(*static_cast<const EntityId*>(id), app);
                              return true;
                          });
}

void App::entity_dropped() {
    // Inside an update or a flush nothing is needed, as the queued cell is picked up when that
    // ends or loops.
    if (update_depth_ == 0 && !flushing_) flush_effects();
}

void App::release_dropped_entities() {
    for (auto& cell : entities_->take_dropped()) {
        // A handle may have been taken again since the cell was queued.
        if (cell->released || cell->strong > 0) continue;
        ++update_depth_;
        if (cell->value) {
            // Release observers run while the value is still alive and can read it.
            registry_->deliver(detail::SubscriberKey{cell->id, detail::topic<detail::ReleaseTopic>()}, cell->value,
                               *this);
        }
        registry_->remove_entity(cell->id);
        // Checked again because a release observer may have taken a new strong handle, in which
        // case the value is kept.
        if (cell->strong == 0) {
            cell->released = true;
            entities_->forget(cell->id);
            if (auto* value = std::exchange(cell->value, nullptr)) cell->destroy(value);
        }
        --update_depth_;
    }
}

// ---- updates and effects

void App::begin_update() {
    if (!dispatcher_->on_ui_thread()) detail::fatal("ui::App used from a thread other than the UI thread");
    ++update_depth_;
}

void App::end_update() {
    // With two nested updates the inner end takes the depth from 2 to 1 and does nothing; the
    // outer one reaches 0 and flushes.
    if (--update_depth_ == 0 && !flushing_) flush_effects();
}

void App::push_effect(detail::Effect effect) {
    if (shutting_down_) return;
    effects_.push_back(std::move(effect));
    if (update_depth_ == 0 && !flushing_) flush_effects();  // outside of any update: this call is the update
}

void App::defer(std::function<void(App&)> fn) {
    // Runs after the effects queued before it. Called outside an update or flush, it runs before
    // defer returns.
    push_effect(detail::Effect{detail::Effect::Kind::Defer, 0, 0, nullptr, std::move(fn)});
}

void App::flush_effects() {
    // A flush already under way picks up new effects in its own loop, so a nested call just
    // returns.
    if (flushing_ || shutting_down_) return;
    flushing_ = true;
    while (true) {
        if (!effects_.empty()) {
            // Taken off the queue before it is applied, since applying it may push further
            // effects.
            auto effect = std::move(effects_.front());
            effects_.pop_front();
            ++update_depth_;
            apply(effect);
            --update_depth_;
            continue;
        }
        if (entities_->has_dropped()) {
            release_dropped_entities();
            // Destructors and release observers may queue effects, so the queue is looked at again
            // before the next batch. Observers that keep notifying one another keep this loop
            // running.
            continue;
        }
        break;
    }
    flushing_ = false;
}

void App::apply(detail::Effect& effect) {
    using Kind = detail::Effect::Kind;
    switch (effect.kind) {
        case Kind::Notify: {
            // Removed before delivery, so an observer that notifies the same entity again queues a
            // fresh effect rather than being swallowed.
            pending_notifications_.erase(effect.entity);
            registry_->deliver(detail::SubscriberKey{effect.entity, detail::topic<detail::NotifyTopic>()}, nullptr,
                               *this);
            registry_->deliver(detail::SubscriberKey{0, detail::topic<detail::NotifyTopic>()}, &effect.entity, *this);
            break;
        }
        case Kind::Event:
            registry_->deliver(detail::SubscriberKey{effect.entity, effect.topic}, effect.payload.get(), *this);
            break;
        case Kind::GlobalChanged:
            pending_global_changes_.erase(reinterpret_cast<const void*>(effect.topic));
            registry_->deliver(detail::SubscriberKey{0, effect.topic}, nullptr, *this);
            break;
        case Kind::Defer:
            if (effect.run) effect.run(*this);
            break;
    }
}

// ---- quitting

Subscription App::on_quit(std::function<void(App&)> fn) {
    return registry_->add(detail::SubscriberKey{0, detail::topic<detail::QuitTopic>()},
                          [fn = std::move(fn)](const void*, App& app) {
                              fn(app);
                              return true;
                          });
}

void App::quit() {
    // The callbacks come before the dispatcher is told to quit, while the application is still
    // whole.
    run_quit_callbacks();
    dispatcher_->quit();
}

void App::run_quit_callbacks() {
    if (quit_callbacks_ran_ || shutting_down_) return;
    // Set before delivery, so a callback that calls quit does not run the callbacks again; a
    // second quit still reaches the dispatcher.
    quit_callbacks_ran_ = true;
    // One update around the delivery makes effects from the callbacks wait until the last callback
    // has run.
    update([](App& app) {
        app.registry().deliver(detail::SubscriberKey{0, detail::topic<detail::QuitTopic>()}, nullptr, app);
    });
}

}  // namespace ui
