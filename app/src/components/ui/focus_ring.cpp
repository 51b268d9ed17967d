/*
 * Derives both the border and the fainter ring from one theme colour, returned as a style.
 */
#include "quorvane/components/ui/focus_ring.hpp"

namespace quorvane::components::ui {

::ui::StyleRefinement focus_ring(const theme::Theme& theme) {
    const ::ui::Hsla accent = theme.focus_ring.to_hsla();
    return ::ui::style_refinement().border_color(accent).outline(accent.with_alpha(0.2f));
}

}  // namespace quorvane::components::ui
