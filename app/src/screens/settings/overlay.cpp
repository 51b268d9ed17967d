/*
 * Draws the settings view under a title bar with a close button, over the whole area of its
 * parent. It keeps no state: each call builds the elements anew from the view, the opacity and the
 * hide handler it is given.
 */
#include "quorvane/screens/settings/overlay.hpp"

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;

ui::AnyElement overlay(const ui::Entity<SettingsView>& view, float opacity, SettingsView::CloseHandler hide,
                       ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    kit::Button close = kit::button_cursor_style(kit::Button::keyed(ui::ElementId("settings-close")));
    close.padding(ui::rems(0.25f)).rounded(ui::rems(0.5f));
    close = kit::ButtonExt::btn_variant(std::move(close), kit::ButtonVariant::Ghost);
    close.child(ui_primitives::icon::Icon::named("xmark").size(ui::rems(1)));
    // The click handler holds the view weakly, so the button does not keep it alive, and hiding
    // still works once the view is gone. It runs the `hide` passed here, not the close handler
    // stored in the view, which Escape uses.
    close.on_click([weak = view.downgrade(), hide](const ui::ClickEvent&, ui::Window& window, ui::App& a) {
        window.stop_propagation();
        if (auto strong = weak.upgrade()) {
            strong->update(a, [](SettingsView& s, ui::Context<SettingsView>& cx) { s.end_recording(cx); });
        }
        // Calling an empty `std::function` throws, so a missing handler is skipped.
        if (hide) hide(window, a);
    });
    // The zero minimum height lets the lower part shrink below its content's height, so a long
    // page scrolls inside the view instead of pushing past the overlay's bottom edge.
    return ui::AnyElement(ui::div()
                              .id("settings-overlay")
                              .absolute()
                              .inset(ui::px(0))
                              .flex()
                              .flex_col()
                              .opacity(opacity)
                              .bg(theme.palette.background.to_hsla())
                              .occlude()
                              .child(kit::Titlebar()
                                         .h(ui::px(40))
                                         .padding_x(ui::rems(0.75f))
                                         .bg(theme.surface.to_hsla())
                                         .border_bottom(1)
                                         .border_color(theme.border.to_hsla())
                                         .justify_end()
                                         .items_center()
                                         .child(ui::AnyElement(std::move(close))))
                              .child(ui::div().flex_1().min_h(ui::px(0)).child(ui::view(view))));
}

}  // namespace quorvane::screens::settings
