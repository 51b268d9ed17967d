#pragma once
// Entities: application-owned values reached through handles.
//
// `Entity<T>` is a shared, reference-counted handle; `WeakEntity<T>` does not keep the value alive. When the last
// Entity<T> goes, the value is released at the end of the current update: `on_release` callbacks run, then the value
// is destroyed and every subscription keyed by it ends. Updating goes through `update(f)`, which lends the value
// and a Context<T> to `f`; a nested update of an entity already being updated aborts with the type's name.
// Handles are UI-thread objects.
//
// Include "ui_framework/app.hpp" (this header does so at its end) for the member templates that need the App.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui_framework/type_key.hpp"

namespace ui {

class App;
template <typename T>
class Context;
template <typename T>
class Entity;
template <typename T>
class WeakEntity;

using EntityId = std::uint64_t;

// Declares that entities of a type emit events of type E: `struct Picker : ui::EventEmitter<Picked> { ... };`
template <typename E>
struct EventEmitter {};

namespace detail {

class EntityStore;

struct EntityCell {
    EntityId id = 0;
    TypeKey type;
    void* value = nullptr;
    void (*destroy)(void*) = nullptr;
    std::size_t strong = 0;
    bool leased = false;
    bool released = false;
    std::weak_ptr<EntityStore> store;
};

void retain(EntityCell& cell);
void release(const std::shared_ptr<EntityCell>& cell);
// The application that owns the cell; fatal when it is gone.
App& app_of(const EntityCell& cell);
// nullptr when the application is gone.
App* try_app_of(const EntityCell& cell);
// Refuses (fatally) a read of a value that is absent or being updated.
void check_readable(const EntityCell& cell);

// Collects the ids of the entities read or updated on this thread while it lives (a window drawing a frame
// redraws when any of them notifies). Scopes nest; the innermost collects.
class EntityAccessScope {
public:
    explicit EntityAccessScope(std::unordered_set<EntityId>& accessed);
    EntityAccessScope(const EntityAccessScope&) = delete;
    EntityAccessScope& operator=(const EntityAccessScope&) = delete;
    ~EntityAccessScope();

private:
    std::unordered_set<EntityId>* previous_;
};
void note_entity_access(EntityId id);

// Lends an entity's value for one update: refuses a nested update loudly, opens an application update.
class EntityLease {
public:
    EntityLease(App& app, EntityCell& cell);
    EntityLease(const EntityLease&) = delete;
    EntityLease& operator=(const EntityLease&) = delete;
    ~EntityLease();

private:
    App& app_;
    EntityCell& cell_;
};

// The application's table of entities and the entities whose last handle went.
class EntityStore : public std::enable_shared_from_this<EntityStore> {
public:
    explicit EntityStore(App& app) : app(&app) {}
    std::shared_ptr<EntityCell> create(TypeKey type);
    void strong_count_reached_zero(const std::shared_ptr<EntityCell>& cell);
    std::vector<std::shared_ptr<EntityCell>> take_dropped() { return std::exchange(dropped_, {}); }
    bool has_dropped() const { return !dropped_.empty(); }
    void forget(EntityId id) { cells_.erase(id); }
    // Destroys every value without callbacks (application shutdown).
    void destroy_all();
    std::size_t size() const { return cells_.size(); }

    App* app;

private:
    std::unordered_map<EntityId, std::shared_ptr<EntityCell>> cells_;
    std::vector<std::shared_ptr<EntityCell>> dropped_;
    EntityId next_id_ = 1;
};

template <typename R>
using UpdateResult = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

}  // namespace detail

// A type-erased strong handle; `downcast<T>()` recovers the typed one.
class AnyEntity {
public:
    AnyEntity() = default;
    explicit AnyEntity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {
        if (cell_) detail::retain(*cell_);
    }
    AnyEntity(const AnyEntity& other) : AnyEntity(other.cell_) {}
    AnyEntity(AnyEntity&& other) noexcept : cell_(std::move(other.cell_)) {}
    AnyEntity& operator=(AnyEntity other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~AnyEntity() { detail::release(cell_); }

    bool is_valid() const { return cell_ != nullptr; }
    EntityId entity_id() const { return cell_ ? cell_->id : 0; }
    std::string_view type_name() const { return cell_ ? cell_->type.name : std::string_view{}; }
    template <typename T>
    bool is() const {
        return cell_ && cell_->type == detail::type_key<T>();
    }
    template <typename T>
    std::optional<Entity<T>> downcast() const;

    friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.entity_id() == b.entity_id(); }

private:
    std::shared_ptr<detail::EntityCell> cell_;
};

template <typename T>
class Entity {
public:
    Entity() = default;
    Entity(const Entity& other) : Entity(other.cell_) {}
    Entity(Entity&& other) noexcept : cell_(std::move(other.cell_)) {}
    Entity& operator=(Entity other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~Entity() { detail::release(cell_); }

    bool is_valid() const { return cell_ != nullptr; }
    EntityId entity_id() const { return cell_ ? cell_->id : 0; }
    WeakEntity<T> downgrade() const { return WeakEntity<T>(cell_); }
    AnyEntity into_any() const { return AnyEntity(cell_); }

    // Calls f(T&, Context<T>&) (or f(T&)) with the value lent for one update and returns what f returns.
    template <typename F>
    decltype(auto) update(App& app, F&& f) const;
    template <typename F>
    decltype(auto) update(F&& f) const {
        return update(detail::app_of(checked()), std::forward<F>(f));
    }

    // The value, for reading. Refused while the entity is being updated.
    const T& read(const App&) const { return read(); }
    const T& read() const {
        detail::check_readable(checked());
        return *static_cast<const T*>(cell_->value);
    }

    friend bool operator==(const Entity& a, const Entity& b) { return a.entity_id() == b.entity_id(); }

    // Framework internals.
    explicit Entity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {
        if (cell_) detail::retain(*cell_);
    }
    const std::shared_ptr<detail::EntityCell>& cell() const { return cell_; }

private:
    const detail::EntityCell& checked() const {
        if (!cell_) detail::fatal("use of an empty ui::Entity");
        return *cell_;
    }
    std::shared_ptr<detail::EntityCell> cell_;
};

template <typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {}

    // A strong handle while the entity lives.
    std::optional<Entity<T>> upgrade() const {
        if (!cell_ || cell_->strong == 0 || cell_->released) return std::nullopt;
        return Entity<T>(cell_);
    }
    bool is_alive() const { return cell_ && cell_->strong > 0 && !cell_->released; }
    // Framework internals: also succeeds for an entity whose last handle went in this update but whose value has
    // not been released yet, so events it emitted before going are still delivered with a handle to it.
    std::optional<Entity<T>> upgrade_unreleased() const {
        if (!cell_ || cell_->released || !cell_->value) return std::nullopt;
        return Entity<T>(cell_);
    }
    EntityId entity_id() const { return cell_ ? cell_->id : 0; }

    // Updates the entity if it still lives. Returns false (void f) or std::nullopt when it was released, so the
    // caller simply does nothing.
    template <typename F>
    auto update(App& app, F&& f) const;
    template <typename F>
    auto update(F&& f) const;

    friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.entity_id() == b.entity_id(); }

private:
    std::shared_ptr<detail::EntityCell> cell_;
};

// A slot whose id is known before its value exists; fill it with `App::insert_entity`.
template <typename T>
class Reservation {
public:
    explicit Reservation(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {}
    Reservation(Reservation&&) noexcept = default;
    Reservation& operator=(Reservation&&) noexcept = default;
    ~Reservation();
    EntityId entity_id() const { return cell_ ? cell_->id : 0; }

    std::shared_ptr<detail::EntityCell> take() { return std::move(cell_); }

private:
    std::shared_ptr<detail::EntityCell> cell_;
};

template <typename T>
std::optional<Entity<T>> AnyEntity::downcast() const {
    if (!is<T>()) return std::nullopt;
    return Entity<T>(cell_);
}

}  // namespace ui

#include "ui_framework/app.hpp"
