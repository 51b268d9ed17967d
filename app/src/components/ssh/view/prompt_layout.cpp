/*
 * Builds the pieces the SSH prompt dialogs are put together from: the padded column, a label and
 * value row, an answer button and a red-tinted error block. Nothing is kept between calls: the row
 * and the error block read the theme and the terminal font through the app when they are built, so
 * a dialog that renders again picks up changed preferences.
 */
#include "quorvane/components/ssh/view/prompt_layout.hpp"

#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ssh::view {

::ui::Div prompt_body() { return ::ui::div().flex().flex_col().gap(::ui::px(6)).padding_x(::ui::rems(1)); }

::ui::AnyElement prompt_detail_row(std::string_view label, std::string value, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    // The label keeps its full width while the value may shrink below its text's width and wrap.
    // The value's element id is made from the label, so two rows of one dialog need different
    // labels.
    return ::ui::AnyElement(
        ::ui::div()
            .flex()
            .flex_row()
            .justify_between()
            .gap(::ui::px(12))
            .text_size(::ui::rems(0.875f))
            .child(::ui::div()
                       .flex_shrink_0()
                       .text_color(theme.text_muted.to_hsla())
                       .child(::ui::text(std::string(label))))
            .child(::ui::div()
                       .id(::ui::ElementId("prompt-detail-" + std::string(label)))
                       .min_w(::ui::px(0))
                       // A fingerprint is one token: its lines fill the row, so the prompt's height does not
                       // depend on where its characters happen to allow a word to end.
                       .whitespace_break_anywhere()
                       .font_family(services::app_settings::current_settings(app).terminal.font_family)
                       .child(::ui::text(std::move(value)))));
}

ui_primitives::button::Button prompt_button(std::string id, std::string_view label,
                                            components::ui::ButtonVariant variant) {
    return std::move(components::ui::dialog_button(::ui::ElementId(std::move(id)), variant)
                         .child(::ui::AnyElement(::ui::text(std::string(label)))));
}

::ui::AnyElement prompt_error_panel(std::string text, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    ::ui::Hsla tint = theme.palette.red.to_hsla();
    // The background is the text's own red at a tenth of full alpha; the text below takes the
    // palette colour again, unchanged, and so stands out against it.
    tint.a = 0.1f;
    return ::ui::AnyElement(::ui::div()
                                .id("prompt-error")
                                .padding(::ui::rems(0.75f))
                                .rounded(::ui::px(6))
                                .bg(tint)
                                .text_size(::ui::rems(0.8125f))
                                .text_color(theme.palette.red.to_hsla())
                                .font_family(services::app_settings::current_settings(app).terminal.font_family)
                                .child(::ui::text(std::move(text))));
}

}  // namespace quorvane::components::ssh::view
