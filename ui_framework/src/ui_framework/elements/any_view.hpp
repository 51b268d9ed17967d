#pragma once
// Type-erased views. A view is an entity whose type has `AnyElement render(Window&, Context<V>&)`; `AnyView`
// erases the view's type (router screens, tab contents, drag previews), renders it and gets the typed entity back
// with `downcast`.

#include "ui_framework/app.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {

class Window;

template <typename V>
concept Render = requires(V& v, Window& w, Context<V>& cx) {
    { v.render(w, cx) } -> std::convertible_to<AnyElement>;
};

class AnyView {
public:
    AnyView() = default;
    template <Render V>
    AnyView(const Entity<V>& entity) : entity_(entity.into_any()), render_(&render_entity<V>) {}

    bool is_valid() const { return entity_.is_valid(); }
    EntityId entity_id() const { return entity_.entity_id(); }
    const AnyEntity& entity() const { return entity_; }
    template <typename V>
    bool is() const {
        return entity_.is<V>();
    }
    template <typename V>
    std::optional<Entity<V>> downcast() const {
        return entity_.downcast<V>();
    }
    // Renders the view once (an update of its entity).
    AnyElement render(Window& window, App& app) const { return render_(entity_, window, app); }

    friend bool operator==(const AnyView& a, const AnyView& b) { return a.entity_id() == b.entity_id(); }

private:
    template <Render V>
    static AnyElement render_entity(const AnyEntity& entity, Window& window, App& app) {
        return entity.downcast<V>()->update(app,
                                            [&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
    }

    AnyEntity entity_;
    AnyElement (*render_)(const AnyEntity&, Window&, App&) = nullptr;
};

}  // namespace ui
