#pragma once
// The segmented-control look of the application for a `TabSwitcher`: a rounded track tinted with the hover overlay,
// the selected segment a pill in the window's background colour, the others in muted text (with the pointing hand
// when the preference asks for it). Applied at every render of the screen that builds the switcher, so it reads the
// theme then; the segment styles are composed after whatever styles the switcher already had, and win where both
// set the same property.
//
//     TabSwitcherExt::segmented(TabSwitcher<Mode>().tab("Generate", Mode::Generate)..., app)

#include <utility>

#include "ui_framework/elements/style.hpp"
#include "ui_primitives/tab_switcher/tab_switcher.hpp"

namespace quorvane::components::ui {

namespace detail {

// The track and the three segment style functions, over the theme read now.
struct SegmentedLook {
    ::ui::StyleRefinement track;
    ::ui::StyleFunction tab;
    ::ui::StyleFunction selected_tab;
    ::ui::StyleFunction other_tab;
};
SegmentedLook segmented_look(::ui::App& app);

}  // namespace detail

struct TabSwitcherExt {
    template <typename V>
    static ui_primitives::tab_switcher::TabSwitcher<V> segmented(ui_primitives::tab_switcher::TabSwitcher<V> switcher,
                                                                 ::ui::App& app) {
        detail::SegmentedLook look = detail::segmented_look(app);
        switcher.refine_style(look.track);
        switcher.tab_style(std::move(look.tab))
            .selected_tab_style(std::move(look.selected_tab))
            .unselected_tab_style(std::move(look.other_tab));
        return switcher;
    }
};

}  // namespace quorvane::components::ui
