#pragma once
// Views as elements: `view(entity)` renders a view (see any_view.hpp) into the frame. A view rendered in a frame
// redraws its window when it notifies.

#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

class ViewElement : public Element {
public:
    explicit ViewElement(AnyView view) : view_(std::move(view)) {}

    std::optional<ElementId> element_id() const override { return ElementId::entity(view_.entity_id()); }
    LayoutId request_layout(Window& window, App& app) override {
        window.mark_view_rendered(view_.entity_id());
        child_ = view_.render(window, app);
        return child_.request_layout(window, app);
    }
    void prepaint(Bounds, Window& window, App& app) override { child_.prepaint(window, app); }
    void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }

private:
    AnyView view_;
    AnyElement child_;
};

inline ViewElement view(AnyView view) { return ViewElement(std::move(view)); }
template <Render V>
ViewElement view(const Entity<V>& entity) {
    return ViewElement(AnyView(entity));
}

}  // namespace ui
