/*
 * Puts dialog chrome together as element trees. Each function takes what the caller supplies,
 * styles it with fixed rem sizes and the active theme's colours, and hands back a value the caller
 * owns and goes on extending. No state is held here between calls, so a dialog calls these again
 * for each render. The header, body and footer are separate pieces that the caller stacks; they
 * agree only through their shared 1 rem side insets and the height set aside for the chrome.
 */
#include "quorvane/components/ui/dialog.hpp"

#include <algorithm>
#include <string>

#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace quorvane::components::ui {

::ui::StyleRefinement app_panel_style(::ui::StyleRefinement base, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    // Refines `base` rather than starting afresh: other properties set by an earlier hook survive,
    // while the radius, background and border colour are replaced.
    return ::ui::style_refinement(std::move(base))
        .rounded(::ui::rems(0.75f))
        .bg(t.palette.background.to_hsla())
        .border_color(t.border_strong.to_hsla());
}

::ui::Div dialog_header(std::string_view icon, HeaderIconColors colors, std::string_view title,
                        std::string_view subtitle, ::ui::App& app) {
    ui_primitives::icon::Icon glyph = ui_primitives::icon::Icon::named(icon);
    glyph.size(::ui::rems(1.5f)).text_color(colors.foreground);

    ::ui::Div text = ::ui::div();
    // The zero minimum width lets this column shrink below its content's width inside the row, so
    // a long title yields instead of widening the header. The title is copied into a string, so
    // its view need only last for this call.
    text.flex()
        .flex_col()
        .min_w(::ui::px(0))
        .child(::ui::div()
                   .font_weight(::ui::FontWeight::medium())
                   .line_height(::ui::LineHeight::times(1.25f))
                   .child(::ui::text(std::string(title))));
    if (!subtitle.empty()) {
        text.child(::ui::div()
                       .id("dialog-subtitle")
                       .text_size(::ui::rems(0.875f))
                       .text_color(theme::app_theme(app).text_muted.to_hsla())
                       .line_height(::ui::LineHeight::times(1.25f))
                       .child(::ui::text(std::string(subtitle))));
    }

    ::ui::Div row = ::ui::div();
    // A 1.5 rem glyph centred on the 2.25 rem tile leaves 0.375 rem on each side. The tile must
    // not shrink, or a long title would squeeze it out of square. There is no bottom padding, so
    // the space below is up to the content that follows.
    row.flex()
        .flex_row()
        .gap(::ui::rems(0.75f))
        .padding_top(::ui::rems(1))
        .padding_x(::ui::rems(1))
        .child(::ui::div()
                   .size(::ui::rems(2.25f))
                   .margin_top(::ui::rems(0.125f))
                   .flex_shrink_0()
                   .flex()
                   .items_center()
                   .justify_center()
                   .rounded(::ui::rems(0.5f))
                   .bg(colors.background)
                   .child(std::move(glyph)))
        .child(std::move(text));
    return row;
}

::ui::Div dialog_footer(::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    ::ui::Div bar = ::ui::div();
    // Buttons the caller appends gather at the right in the order they are added, so the last one
    // added stands outermost.
    bar.flex()
        .flex_row()
        .justify_end()
        .gap(::ui::rems(0.5f))
        .padding(::ui::rems(1))
        .border_top(1)
        .border_color(t.border_strong.to_hsla())
        .bg(t.surface.to_hsla())
        .rounded_bottom(::ui::rems(1));
    return bar;
}

Button dialog_button(::ui::ElementId id, ButtonVariant variant) {
    Button button = ButtonExt::btn_variant(button_cursor_style(Button::keyed(std::move(id))), variant);
    // Set after the variant, so that these sizes hold over any the variant brings.
    button.h(::ui::rems(kControlHeightRem)).padding_x(::ui::rems(0.75f)).gap(::ui::rems(0.375f));
    return button;
}

::ui::Div scrollable_dialog_content_key(::ui::Div content, std::string_view key, ::ui::Window& window, ::ui::App& app) {
    // A window shorter than the chrome leaves the body no room rather than a negative limit.
    // The body's sides line up with the header's and the footer's 1 rem insets, so no dialog's rows touch the
    // panel's edges.
    content.w_full()
        .padding_x(::ui::rems(1))
        .max_h(::ui::px(std::max(window.viewport_size().height - kDialogChromeHeight, 0.0f)));
    // Derived from the caller's key alone, so two bodies drawn under one key get the same root id.
    // The limit set above gives a 900 px window a 660 px body, and a 200 px window 0 rather than
    // -40.
    const ::ui::ElementId root = ::ui::ElementId::child(::ui::ElementId(std::string(key)), "overflow-y-scrollbar-root");
    // The scrollbar is themed against the same background colour that app_panel_style gives the
    // panel; change the two together.
    return ui_primitives::vertical_scrollbar::overflow_y_scrollbar_stateful(
        std::move(content), root, themed_style_on(theme::app_theme(app).palette.background, app), window, app);
}

}  // namespace quorvane::components::ui
