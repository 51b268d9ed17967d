/*
 * Supplies the look of a segmented control as a SegmentedLook: one fixed style for the track and
 * three callbacks that add to a tab's style. tab holds the shape common to the tabs, while
 * selected_tab and other_tab add only what tells the two states apart.
 */
#include "quorvane/components/ui/segmented.hpp"

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"

namespace quorvane::components::ui::detail {

SegmentedLook segmented_look(::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    // Copied out as values because the callbacks below capture them and may run after this call.
    // They keep the colours of this moment, so a theme switch needs a new look.
    const ::ui::Hsla background = theme.palette.background.to_hsla();
    const ::ui::Hsla foreground = theme.palette.foreground.to_hsla();
    const ::ui::Hsla muted = theme.text_muted.to_hsla();
    SegmentedLook look;
    look.track = ::ui::style_refinement()
                     .flex_row()
                     .padding(::ui::rems(0.25f))
                     .rounded(::ui::rems(0.5f))
                     .bg(theme.hover.to_hsla());
    look.tab = [](::ui::StyleRefinement style, ::ui::App&) -> ::ui::StyleRefinement {
        return ::ui::style_refinement(std::move(style))
            .font_weight(::ui::FontWeight::medium())
            .text_size(::ui::rems(0.875f))
            .rounded(::ui::rems(0.375f))
            .padding_y(::ui::rems(0.375f))
            .padding_x(::ui::rems(0.75f))
            .h(::ui::rems(1.75f))
            .flex()
            .items_center()
            .justify_center();
    };
    // The page background lifts the selected tab off the track; other_tab sets no background, so
    // the track's hover colour shows through there.
    look.selected_tab = [foreground, background](::ui::StyleRefinement style, ::ui::App&) -> ::ui::StyleRefinement {
        return ::ui::style_refinement(std::move(style)).text_color(foreground).bg(background);
    };
    look.other_tab = [muted](::ui::StyleRefinement style, ::ui::App& app) -> ::ui::StyleRefinement {
        ::ui::RefinementBuilder out = ::ui::style_refinement(std::move(style));
        out.text_color(muted);
        // Read on each call, unlike the captured colours, so a changed preference applies without
        // a new look. The selected tab gets no pointer cursor from here.
        if (services::app_settings::current_settings(app).appearance.use_pointer_cursor) out.cursor_pointer();
        return out;
    };
    return look;
}

}  // namespace quorvane::components::ui::detail
