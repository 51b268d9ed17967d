/*
 * Builds the bubble with the theme colours read at the time of the call, so a later theme change
 * shows only in a tooltip built after it.
 */
#include "quorvane/components/ui/tooltip.hpp"

#include <utility>

#include "quorvane/theme/theme.hpp"

namespace quorvane::components::ui {

ui_primitives::tooltip::Tooltip app_tooltip(std::string text, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);
    // The setters work on the temporary made by `text`; the move hands its contents to the result.
    return std::move(ui_primitives::tooltip::Tooltip::text(std::move(text))
                         .text_size(::ui::rems(0.75f))
                         .text_color(t.palette.background.to_hsla())
                         .bg(t.palette.foreground.to_hsla())
                         .rounded(::ui::rems(0.5f))
                         .padding_y(::ui::rems(0.25f))
                         .padding_x(::ui::rems(0.625f))
                         .shadow_md()
                         .text_center()
                         .max_w(::ui::rems(14)));
}

}  // namespace quorvane::components::ui
