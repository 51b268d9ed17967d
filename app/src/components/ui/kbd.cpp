/*
 * Makes the key chip and the row that carries it: the element from kbd_text can be handed straight
 * to shortcut_row as its right-hand side.
 */
#include "quorvane/components/ui/kbd.hpp"

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ui {

::ui::AnyElement kbd_text(std::string_view text, ::ui::App& app) {
    // The match is exact and case-sensitive. An empty div is returned instead of no element, so a
    // caller can place the result without checking it, and the label of a shortcut_row stays at
    // the left.
    if (text == kUnboundKeysText) {
        return ::ui::AnyElement(::ui::div());
    }
    const theme::Theme& theme = theme::app_theme(app);
    // The text is copied into a string, so the element does not depend on the caller's view
    // staying alive.
    return ::ui::AnyElement(::ui::div()
                                .padding_x(::ui::rems(0.25f))
                                .padding_y(::ui::rems(0.125f))
                                .rounded(::ui::rems(0.375f))
                                .bg(theme.hover.to_hsla())
                                .text_size(::ui::rems(0.75f))
                                .text_color(theme.text_muted.to_hsla())
                                .line_height(::ui::LineHeight::times(1.25f))
                                .child(::ui::text(std::string(text))));
}

::ui::Div shortcut_row(std::string label, ::ui::AnyElement shortcut) {
    return ::ui::div()
        .flex()
        .flex_row()
        .w_full()
        .gap(::ui::rems(0.5f))
        .justify_between()
        .items_center()
        .child(::ui::text(std::move(label)))
        .child(std::move(shortcut));
}

}  // namespace quorvane::components::ui
