/*
 * Builds the two text entries by taking a primitive widget and filling in its style fields. Both
 * go through apply_entry_look for what depends on theme or preferences; each then sets its own
 * fixed layout, such as padding and corners, in core.style. The widgets are returned by value, so
 * the caller decides where they live.
 */
#include "quorvane/components/ui/input.hpp"

#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/focus_ring.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"

namespace quorvane::components::ui {

namespace {

// The selection highlight's corner radius: rounded or square as the preference says at paint time.
constexpr float kRoundedSelectionRadius = 6;

// The colours, frame and focus look shared by both entries; `core` is the widget's editing core.
void apply_entry_look(ui_primitives::text_input_core::TextInputCore& core) {
    // These callbacks capture nothing and look the theme up through the app they are handed. A
    // colour read out here and captured would stay that of the theme in force when the entry was
    // made.
    core.placeholder_color = [](::ui::App& app) { return theme::app_theme(app).text_muted.to_hsla(); };
    core.selection_color = [](::ui::App& app) { return theme::app_theme(app).palette.selection_background.to_hsla(); };
    core.selection_corner_radius = [](::ui::App& app) {
        return services::app_settings::current_settings(app).appearance.use_rounded_selection ? kRoundedSelectionRadius
                                                                                              : 0.0f;
    };
    core.cursor_color = [](::ui::App& app) { return theme::app_theme(app).palette.foreground.to_hsla(); };
    // Adds only border and background to the style passed in, so the sizes and padding set in
    // core.style are not repeated here.
    core.style_fn = [](::ui::StyleRefinement style, ::ui::App& app) -> ::ui::StyleRefinement {
        const theme::Theme& theme = theme::app_theme(app);
        return ::ui::style_refinement(std::move(style))
            .border(1)
            .border_color(theme.border_strong.to_hsla())
            .bg(theme.hover.to_hsla());
    };
    // The focus ring is refined onto the incoming style rather than replacing it, so the rest of
    // the entry's look stays while it has focus.
    core.focus_style_fn = [](::ui::StyleRefinement style, ::ui::App& app) -> ::ui::StyleRefinement {
        return ::ui::style_refinement(std::move(style)).refine_style(focus_ring(theme::app_theme(app)));
    };
}

}  // namespace

ui_primitives::input::SingleLineInput input(::ui::App& app) {
    ui_primitives::input::SingleLineInput entry(app);
    apply_entry_look(entry.core);
    entry.context_menu_style = menu_style();
    // Nothing here depends on the theme, so it can be set once. The height and radius come from
    // the shared constants to keep entries level with the buttons beside them.
    entry.core.style = ::ui::style_refinement()
                           .w_full()
                           .h(::ui::rems(kControlHeightRem))
                           .padding_y(::ui::rems(0.25f))
                           .padding_x(::ui::rems(0.625f))
                           .rounded(::ui::rems(kControlRadiusRem));
    return entry;
}

ui_primitives::text_area::TextArea textarea(::ui::App& app) {
    ui_primitives::text_area::TextArea area(app);
    apply_entry_look(area.core);
    area.core.style = ::ui::style_refinement().padding(::ui::rems(0.5f)).rounded(::ui::rems(kControlRadiusRem));
    // The height follows from this row count; core.style deliberately sets none.
    area.rows = 3;
    // Set once: the text area keeps the scrollbar of the theme it was made in.
    area.scrollbar_style = themed_style_on(theme::app_theme(app).surface, app);
    return area;
}

}  // namespace quorvane::components::ui
