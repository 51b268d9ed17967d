/*
 * Reads the theme and preferences in one pass and bundles the colours, box style and focus ring
 * that the header's templates put on a select of any item type.
 */
#include "quorvane/components/ui/select.hpp"

#include "quorvane/components/ui/focus_ring.hpp"
#include "quorvane/services/app_settings/storage.hpp"

namespace quorvane::components::ui::detail {

SelectLook select_look(::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    ::ui::StyleRefinement style = ::ui::style_refinement()
                                      .w_full()
                                      .border(1)
                                      .border_color(theme.border_strong.to_hsla())
                                      .bg(theme.hover.to_hsla());
    // Otherwise the cursor stays unset, so this style adds no cursor of its own.
    if (services::app_settings::current_settings(app).appearance.use_pointer_cursor) {
        style.cursor = ::ui::Cursor::pointing_hand;
    }
    return SelectLook{theme.text_muted.to_hsla(), std::move(style), focus_ring(theme)};
}

}  // namespace quorvane::components::ui::detail
