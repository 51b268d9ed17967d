/*
 * Styles the kit button through functions that are handed over now and run later against the
 * current theme and preferences. btn_variant sets the fixed layout first, then attaches the focus
 * look and the pair of base and hover functions its variant selects. The tooltip and cursor
 * helpers are independent of the variant and can wrap any button.
 */
#include "quorvane/components/ui/button.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "quorvane/components/ui/focus_ring.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/tooltip.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_primitives/tooltip/managed_tooltip.hpp"

namespace quorvane::components::ui {

namespace {

using ::ui::style_refinement;
using ::ui::StyleRefinement;

::ui::Hsla transparent() { return ::ui::Hsla{0, 0, 1, 0}; }
::ui::Hsla white() { return ::ui::Hsla{0, 0, 1, 1}; }

// Inverts the theme: the background colour becomes the text and the foreground colour the fill, so
// the contrast matches that of normal text.
StyleRefinement primary_base(StyleRefinement s, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    return style_refinement(std::move(s)).text_color(t.palette.background.to_hsla()).bg(t.palette.foreground.to_hsla());
}
// Sets neither fill nor border, so the transparent border from btn_variant stays and keeps the
// button as large as the other variants.
StyleRefinement ghost_base(StyleRefinement s, ::ui::App& app) {
    return style_refinement(std::move(s)).text_color(theme::app_theme(app).text_muted.to_hsla());
}
StyleRefinement secondary_base(StyleRefinement s, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    return style_refinement(std::move(s))
        .text_color(t.palette.foreground.to_hsla())
        .border(1)
        .border_color(t.border_strong.to_hsla());
}
StyleRefinement destructive_base(StyleRefinement s, ::ui::App& app) {
    return style_refinement(std::move(s)).text_color(white()).bg(theme::app_theme(app).palette.red.to_hsla());
}
// For the variants with a solid fill. Fading keeps their colour, whereas overlay_hover would
// replace the fill, turning a red destructive button into the plain hover colour.
StyleRefinement dimmed_hover(StyleRefinement s, ::ui::App&) { return style_refinement(std::move(s)).opacity(0.8f); }
StyleRefinement overlay_hover(StyleRefinement s, ::ui::App& app) {
    return style_refinement(std::move(s)).bg(theme::app_theme(app).hover.to_hsla());
}
// The ring is refined in after the 1 px border, so whatever focus_ring sets takes precedence.
StyleRefinement focused_look(StyleRefinement s, ::ui::App& app) {
    return style_refinement(std::move(s)).border(1).refine_style(ui::focus_ring(theme::app_theme(app)));
}
StyleRefinement pointer_cursor(StyleRefinement s, ::ui::App& app) {
    // Returning the style untouched leaves the cursor unset rather than forcing an arrow, so the
    // element inherits it.
    if (!services::app_settings::current_settings(app).appearance.use_pointer_cursor) return s;
    return style_refinement(std::move(s)).cursor_pointer();
}

}  // namespace

Button ButtonExt::btn_variant(Button button, ButtonVariant variant) {
    // A label is one line: a box laid out a fraction of a pixel narrower than its measured text must not break it
    // mid-word.
    button.font_weight(::ui::FontWeight::medium())
        .whitespace_nowrap()
        .flex()
        .items_center()
        .justify_center()
        .border(1)
        .border_color(transparent());
    // A button that sets no corners of its own takes the input's, so buttons and fields side by side (a footer, a
    // page's toolbar) share one shape; a radius the caller sets, before or after, stays.
    const ::ui::StyleRefinement& own = button.style();
    // One corner set by the caller is enough to skip the default: a button with only its top left
    // corner rounded keeps the other three as they are, so joined buttons can have flat inner
    // edges.
    if (!own.corner_top_left && !own.corner_top_right && !own.corner_bottom_right && !own.corner_bottom_left) {
        button.rounded(::ui::rems(kControlRadiusRem));
    }
    button.focus_style_fn(&focused_look);
    switch (variant) {
        case ButtonVariant::Primary:
            return std::move(button.style_fn(&primary_base).hover_style_fn(&dimmed_hover));
        case ButtonVariant::Ghost:
            return std::move(button.style_fn(&ghost_base).hover_style_fn(&overlay_hover));
        case ButtonVariant::Secondary:
            return std::move(button.style_fn(&secondary_base).hover_style_fn(&overlay_hover));
        case ButtonVariant::Destructive:
            return std::move(button.style_fn(&destructive_base).hover_style_fn(&dimmed_hover));
    }
    // Reached only by a number outside the enum, which callers passing raw numbers could supply.
    // The button then has the shared layout and focus look but no variant colours or hover.
    return button;
}

Button ButtonExt::with_tooltip(Button button, std::string text) {
    // The text is needed long after this function returns, each time the bubble is built. Copies
    // of the callback share this one immutable string instead of duplicating it.
    auto shared = std::make_shared<const std::string>(std::move(text));
    return ui_primitives::tooltip::ManagedTooltipExt::managed_tooltip_with_delay(
        std::move(button), std::chrono::milliseconds(700),
        [shared](::ui::Window& window, ::ui::App& app) { return app_tooltip(*shared, app).build(window, app); });
}

// Passes the function itself, so the preference is read when the style is applied, not when the
// button is made.
Button button_cursor_style(Button button) { return std::move(button.style_fn(&pointer_cursor)); }

Button unstyled_button_keyed(const ::ui::ElementId& parent, std::string name) {
    return button_cursor_style(Button::keyed(::ui::ElementId::child(parent, std::move(name))));
}

}  // namespace quorvane::components::ui
