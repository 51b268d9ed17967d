/*
 * Carries an owned element through the frame's phases: request_layout stores the layout id that
 * prepaint turns into bounds, and prepaint stores the bounds that paint uses, so the three must
 * run in that order.
 */
#include "ui_framework/elements/element.hpp"

#include "ui_framework/window/window.hpp"

namespace ui {

LayoutId AnyElement::request_layout(Window& window, App& app) {
    layout_id_ = window.with_element_id(element_->element_id(), [&] { return element_->request_layout(window, app); });
    return layout_id_;
}

void AnyElement::prepaint(Window& window, App& app) { prepaint_at(window.layout_bounds(layout_id_), window, app); }

void AnyElement::prepaint_at(Bounds bounds, Window& window, App& app) {
    // Kept for paint, so an element placed by explicit bounds is painted where it was prepainted.
    bounds_ = bounds;
    std::optional<ElementId> id = element_->element_id();
    window.with_element_id(id, [&] {
        if (id) {
            window.begin_automation_entry(window.global_id(), bounds);
        }
        element_->prepaint(bounds, window, app);
        if (id) {
            window.end_automation_entry();
        }
    });
}

void AnyElement::paint(Window& window, App& app) {
    window.with_element_id(element_->element_id(), [&] { element_->paint(bounds_, window, app); });
}

}  // namespace ui
