// A button with a hint through the tooltip overlay, and a button that shows three toasts in the window's
// bottom-right corner. The section also places the overlay's and the toast layer's containers (they draw in window
// coordinates, wherever they sit in the tree).

#include <chrono>
#include <cstdint>
#include <string>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/toast/toast_layer.hpp"
#include "ui_primitives/tooltip/managed_tooltip.hpp"
#include "ui_primitives/tooltip/tooltip_overlay.hpp"

namespace ui_primitives::gallery {

namespace {

using namespace std::chrono_literals;
using button::Button;

Button slate_button(Button button, const char* label) {
    return std::move(std::move(button)
                         .padding_x(ui::px(14))
                         .padding_y(ui::px(7))
                         .rounded(ui::px(6))
                         .bg(ui::rgb(0x3e4c59))
                         .text_color(ui::rgb(0xffffff))
                         .whitespace_nowrap()
                         .child(ui::text(label)));
}

// A toast that stays until it is clicked (the check clears them so that they cover nothing it looks at later).
toast::Toast notice(int number) {
    toast::Toast t = toast::Toast::create([number](const toast::ToastRenderContext& cx, ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .id(ui::ElementId("gallery-toast", static_cast<std::uint64_t>(number)))
                                  .w(ui::px(220))
                                  .padding(ui::px(12))
                                  .rounded(ui::px(8))
                                  .bg(ui::rgb(0xffffff))
                                  .border(1)
                                  .border_color(ui::rgb(0xcbd2d9))
                                  .on_click([handle = cx.dismiss_handle](const ui::ClickEvent&, ui::Window& w,
                                                                         ui::App& a) { handle.dismiss(w, a); })
                                  .child(ui::text("Notice " + std::to_string(number))));
    });
    t.auto_dismiss = false;
    return t;
}

RenderSection make_overlays_section(ui::App& app) {
    tooltip::init_overlay(app);
    toast::init_toasts(app);
    return [](ui::Window&, ui::App&) {
        Button trigger = tooltip::ManagedTooltipExt::managed_tooltip_with_delay(
            slate_button(Button::keyed("gallery-tooltip-trigger"), "Hover for a hint"), 700ms,
            [](ui::Window& window, ui::App& a) {
                return tooltip::Tooltip::custom([](ui::Window&, ui::App&) {
                           return ui::AnyElement(
                               ui::div().id("gallery-tooltip-text").child(ui::text("Copies the address")));
                       })
                    .bg(ui::rgb(0x1f2933))
                    .text_color(ui::rgb(0xffffff))
                    .rounded(ui::px(4))
                    .build(window, a);
            });
        Button show = slate_button(Button::keyed("gallery-show-toasts"), "Show three toasts")
                          .on_click([](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
                              for (int i = 1; i <= 3; ++i) {
                                  toast::WindowToastExt::push_toast(window, notice(i), a);
                              }
                          });
        return ui::AnyElement(ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(ui::px(12))
                                  .child(std::move(trigger))
                                  .child(std::move(show))
                                  .child(tooltip::TooltipContainer())
                                  .child(toast::ToastContainer()));
    };
}

const bool overlays_section_registered =
    register_section({"gallery-overlays", "Tooltips and toasts", 31, make_overlays_section});

}  // namespace

}  // namespace ui_primitives::gallery
