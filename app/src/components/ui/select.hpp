#pragma once
// The application's drop-down selects: `select` gives the primitives' select the standard size, and
// `SelectExt::select_variant` the application look (full width, bordered, focus-ringed, muted chevron and
// placeholder, the pointing hand when the preference asks for it, the application's menu style for the option
// list). Both run at every render of the screen that draws the select, so they read the theme and the preferences
// then. Entry corners are 0.5 rem whatever the rounded-selection preference says. Needs `AppTheme` and the
// installed preferences.
//
//     SelectExt::select_variant(select(keys).id("key").placeholder("Production Ed25519"), app)

#include <utility>

#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_primitives/select/select.hpp"

namespace quorvane::components::ui {

namespace detail {

// What `select_variant` sets, read from the theme and the preferences once.
struct SelectLook {
    ::ui::Hsla muted;
    ::ui::StyleRefinement style;  // width, border, background, and the cursor when the preference is on
    ::ui::StyleRefinement focus;
};
SelectLook select_look(::ui::App& app);

}  // namespace detail

// A select over `state`: 2 rem high, 0.625 rem padding left and right, 0.5 rem gap and corners. No placeholder.
template <typename T>
ui_primitives::select::Select<T> select(::ui::Entity<ui_primitives::select::SelectState<T>> state) {
    ui_primitives::select::Select<T> trigger(std::move(state));
    trigger.h(::ui::rems(kControlHeightRem))
        .padding_x(::ui::rems(0.625f))
        .gap(::ui::rems(0.5f))
        .rounded(::ui::rems(kControlRadiusRem));
    return trigger;
}

struct SelectExt {
    // The application look over `trigger`; its focus look replaces any set before.
    template <typename T>
    static ui_primitives::select::Select<T> select_variant(ui_primitives::select::Select<T> trigger, ::ui::App& app) {
        detail::SelectLook look = detail::select_look(app);
        const ::ui::Hsla muted = look.muted;
        trigger.chevron_color([muted](::ui::App&) { return muted; });
        trigger.placeholder_color([muted](::ui::App&) { return muted; });
        trigger.menu_style(menu_style());
        trigger.refine_style(look.style);
        trigger.focus(std::move(look.focus));
        return trigger;
    }
};

}  // namespace quorvane::components::ui
