/*
 * Lays out the rows and section headings of the settings pages from finished pieces.
 * `render_settings_row` places a text block and a control built by the caller side by side or
 * stacked, depending on the viewport width, and `render_section_header` draws a muted title above
 * a line. Both take their colours from the app's current theme and keep no state.
 */
#include "quorvane/screens/settings/rows.hpp"

#include "quorvane/components/ui/badge.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;

ui::AnyElement render_settings_row(std::string_view title, std::string_view description,
                                   const std::optional<SettingItemExtras>& extras, ui::AnyElement control, bool nested,
                                   bool divider, float viewport_width, ui::App& app,
                                   std::optional<ui::AnyElement> note) {
    const theme::Theme& theme = theme::app_theme(app);
    ui::Div title_line = ui::div().flex().flex_row().items_center().gap(ui::rems(0.25f)).text_size(ui::rems(0.875f));
    title_line.child(ui::AnyElement(ui::text(std::string(title))));
    // Only the badge is used from the extras. The placeholder and the unavailable mark have no
    // effect here, so the caller must apply them to the control it passes in.
    if (extras && extras->badge) {
        title_line.child(kit::Badge(static_cast<kit::BadgeVariant>(extras->badge->variant))
                             .child(ui::AnyElement(ui::text(std::string(extras->badge->text)))));
    }
    // The zero minimum width lets the block shrink below its content's natural width, as in CSS
    // flexbox, so a long description wraps instead of pushing the control out.
    ui::Div text_block = ui::div().flex().flex_col().flex_1().min_w(ui::px(0)).gap(ui::rems(0.125f));
    text_block.child(std::move(title_line));
    text_block.child(ui::div()
                         .text_size(ui::rems(0.875f))
                         .text_color(theme.text_muted.to_hsla())
                         .child(ui::AnyElement(ui::text(std::string(description)))));
    if (note) {
        text_block.child(ui::div()
                             .margin_top(ui::rems(0.375f))
                             .text_size(ui::rems(0.8125f))
                             .text_color(theme.palette.red.to_hsla())
                             .child(std::move(*note)));
    }

    // Decided once for both the wrapper and the row, which must agree: side by side the control
    // keeps its own width at the end, stacked it takes the full width.
    const bool wide = side_by_side(viewport_width);
    ui::Div wrapper = ui::div().flex().flex_row();
    if (wide) {
        wrapper.margin_top(ui::rems(0.25f)).flex_shrink_0().justify_end();
    } else {
        wrapper.w_full();
    }
    wrapper.child(std::move(control));

    ui::Div row = ui::div().w_full().flex().padding_top(ui::rems(1.25f)).padding_bottom(ui::rems(1.25f));
    if (wide) {
        row.flex_row().justify_between().items_start().gap(ui::rems(1.5f));
    } else {
        row.flex_col().gap(ui::rems(0.75f));
    }
    // The theme's own alpha is scaled, not replaced: a surface alpha of 0.8 becomes 0.4, so a
    // translucent theme stays proportionally lighter. The divider below does the same with 0.7.
    if (nested) {
        row.padding_left(ui::rems(2))
            .padding_right(ui::rems(2))
            .bg(theme.surface.to_hsla().with_alpha(theme.surface.a * 0.5f));
    } else {
        row.bg(theme.palette.background.to_hsla());
    }
    if (divider) {
        row.border_bottom(1).border_color(theme.border.to_hsla().with_alpha(theme.border.a * 0.7f));
    }
    // The text goes in before the control, which puts it on the left in a wide row and on top in a
    // stacked one.
    return ui::AnyElement(std::move(row).child(std::move(text_block)).child(std::move(wrapper)));
}

// The line under the heading is always drawn and uses the border colour at full theme alpha, so it
// stands out more than the dividers between rows.
ui::AnyElement render_section_header(std::string_view title, ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    return ui::AnyElement(ui::div()
                              .padding_top(ui::rems(0.5f))
                              .padding_bottom(ui::rems(0.75f))
                              .border_bottom(1)
                              .border_color(theme.border.to_hsla())
                              .flex()
                              .flex_row()
                              .items_center()
                              .gap(ui::rems(0.5f))
                              .text_size(ui::rems(0.875f))
                              .text_color(theme.text_muted.to_hsla())
                              .child(ui::AnyElement(ui::text(std::string(title)))));
}

}  // namespace quorvane::screens::settings
