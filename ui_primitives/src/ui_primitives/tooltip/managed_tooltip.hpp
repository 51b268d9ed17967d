#pragma once
// A button's hint shown through the application's tooltip overlay. Entering the button asks for the tooltip after
// `delay` (at once while another one is shown or fading), leaving it asks to hide it, a left press removes it at
// once. At every prepaint the button records its bounds and, while it is live (under the pointer, or exactly where
// the overlay tracks it), keeps the overlay's liveness check satisfied and moves the tooltip with it. Without the
// overlay global the listeners do nothing.
//
//     ManagedTooltipExt::managed_tooltip_with_delay(Button::keyed("copy"), 700ms,
//         [](ui::Window& w, ui::App& a) { return Tooltip::text("Copy").build(w, a); })

#include <utility>

#include "ui_framework/clock.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/tooltip/tooltip.hpp"

namespace ui_primitives::tooltip {

struct ManagedTooltipExt {
    // The button with its bounds probe, its hover listener (replacing an earlier one) and a left-press listener.
    template <typename F>
    static button::Button managed_tooltip_with_delay(button::Button button, ui::Duration delay, F content_builder) {
        return with_tooltip_builder(std::move(button), delay, ContentFunction(std::move(content_builder)));
    }

private:
    static button::Button with_tooltip_builder(button::Button button, ui::Duration delay, ContentFunction builder);
};

}  // namespace ui_primitives::tooltip
