/*
 * Chains two optional style functions into one closure owning both, so the later function sees the
 * earlier one's result and can override it.
 */
#include "ui_primitives/style/compose_style.hpp"

#include <utility>

namespace ui_primitives::style {

ui::StyleFunction compose_style(ui::StyleFunction existing, ui::StyleFunction next) {
    // Two empty functions give an empty one, which callers can still test.
    if (!existing) {
        return next;
    }
    if (!next) {
        return existing;
    }
    return [existing = std::move(existing), next = std::move(next)](ui::StyleRefinement style, ui::App& app) {
        return next(existing(std::move(style), app), app);
    };
}

}  // namespace ui_primitives::style
