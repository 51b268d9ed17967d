/*
 * Draws a badge by building an ordinary flex container in the layout step and passing the later
 * steps on to it. request_layout must run first in a frame, because prepaint and paint work on the
 * element it stores in built_.
 */
#include "quorvane/components/ui/badge.hpp"

#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {

namespace {

// (background, text colour) of a variant.
std::pair<::ui::Hsla, ::ui::Hsla> badge_colours(const theme::Theme& theme, BadgeVariant variant) {
    // The fill is the text colour at a quarter of full opacity, so each tinted variant needs just
    // one theme colour.
    auto tinted = [](const ::ui::Rgba& colour) {
        const ::ui::Hsla text = colour.to_hsla();
        return std::pair{text.with_alpha(0.25f), text};
    };
    switch (variant) {
        case BadgeVariant::Green:
            return tinted(theme.palette.green);
        case BadgeVariant::Yellow:
            return tinted(theme.palette.yellow);
        case BadgeVariant::Red:
            return tinted(theme.palette.red);
        case BadgeVariant::Blue:
            return tinted(theme.palette.blue);
        case BadgeVariant::Neutral:
            break;
    }
    // Neutral arrives here through its break, as would a number outside the enum, so every input
    // yields a colour pair.
    return {theme.hover.to_hsla(), theme.palette.foreground.to_hsla()};
}

}  // namespace

::ui::LayoutId Badge::request_layout(::ui::Window& window, ::ui::App& app) {
    const auto [background, text] = badge_colours(theme::app_theme(app), variant_);
    ::ui::Div pill = ::ui::div()
                         .flex()
                         .items_center()
                         .gap(::ui::rems(0.25f))
                         .padding_y(::ui::rems(0.125f))
                         .padding_x(::ui::rems(0.5f))
                         .rounded_full()
                         .text_size(::ui::rems(0.75f))
                         .line_height(::ui::LineHeight::times(1.25f))
                         .bg(background)
                         .text_color(text);
    // The caller's style is applied last so that it wins over the defaults above. The children are
    // moved out, not copied, so one Badge object serves a single layout pass.
    pill.children(std::move(children_)).refine_style(style_);
    built_ = ::ui::AnyElement(std::move(pill));
    return built_.request_layout(window, app);
}

void Badge::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Badge::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui
