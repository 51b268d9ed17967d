#pragma once
// Style functions compose: a component that already holds one and is given another keeps both, the earlier first.

#include "ui_framework/elements/style.hpp"

namespace ui_primitives::style {

// A function that runs `existing` and hands its result to `next` (with the same application); either alone when
// the other is empty.
ui::StyleFunction compose_style(ui::StyleFunction existing, ui::StyleFunction next);

}  // namespace ui_primitives::style
