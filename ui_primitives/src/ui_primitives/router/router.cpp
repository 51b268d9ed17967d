/*
 * Holds the parts of the router that don't depend on the route type: its fatal stops and the
 * cross-fade. While a transition runs, Router::render gets the frame's progress from
 * cross_fade_progress and, below 0.999, hands it to cross_fade with both views.
 */
#include "ui_primitives/router/router.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ui_framework/elements/animation.hpp"

namespace ui_primitives::router::detail {

void missing_global_router(std::string_view route_type) {
    ui::detail::fatal(
        fmt::format("global router for route type {} is not installed; call install_global_router first", route_type));
}

void no_view_for_route(std::string_view route_type) {
    ui::detail::fatal(fmt::format("no view registered for current route in {}", route_type));
}

void variant_extractor_returned_none() { ui::detail::fatal("variant extractor returned None"); }

// The instance id in the outer key keeps routers with equal epochs from sharing a transition.
float cross_fade_progress(std::uint64_t instance_id, std::uint64_t epoch, ui::Duration duration, ui::Window& window) {
    // A fresh key per epoch: every transition starts from 0 at its first render.
    const float value = window.with_element_id(ui::ElementId("router-transition", instance_id), [&] {
        return window.use_transition(ui::ElementId("epoch-" + std::to_string(epoch)), 0.0f, 1.0f, duration,
                                     ui::ease_out_quint);
    });
    return std::clamp(value, 0.0f, 1.0f);
}

namespace {

// Absolute with zero inset, so both layers cover the same box instead of being laid out side by
// side.
ui::Div layer(ui::AnyView content) {
    return ui::div().absolute().inset(ui::px(0)).flex().items_center().justify_center().child(ui::view(content));
}

}  // namespace

// Only the upper layer fades: at progress 0.25 an opaque new view contributes a quarter and the
// old one the rest.
ui::AnyElement cross_fade(ui::AnyView outgoing, ui::AnyView current, float progress) {
    return ui::div()
        .w(ui::relative(1))
        .h(ui::relative(1))
        .relative()
        .overflow_hidden()
        .child(layer(std::move(outgoing)))
        .child(layer(std::move(current)).opacity(progress));
}

}  // namespace ui_primitives::router::detail
