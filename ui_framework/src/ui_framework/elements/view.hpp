#pragma once
// Views as elements: an entity whose type has `AnyElement render(Window&, Context<V>&)` is rendered into the
// frame by `view(entity)`. A view rendered in a frame redraws its window when it notifies.

#include "ui_framework/app.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

template <typename V>
concept Render = requires(V& v, Window& w, Context<V>& cx) {
    { v.render(w, cx) } -> std::convertible_to<AnyElement>;
};

template <Render V>
class ViewElement : public Element {
public:
    explicit ViewElement(Entity<V> entity) : entity_(std::move(entity)) {}

    std::optional<ElementId> element_id() const override { return ElementId::entity(entity_.entity_id()); }
    LayoutId request_layout(Window& window, App& app) override {
        window.mark_view_rendered(entity_.entity_id());
        child_ = entity_.update(app, [&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
        return child_.request_layout(window, app);
    }
    void prepaint(Bounds, Window& window, App& app) override { child_.prepaint(window, app); }
    void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }

private:
    Entity<V> entity_;
    AnyElement child_;
};

template <Render V>
ViewElement<V> view(Entity<V> entity) {
    return ViewElement<V>(std::move(entity));
}

}  // namespace ui
