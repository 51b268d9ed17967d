#pragma once
// Keyboard shortcuts drawn as small key chips, and the menu row that puts one at the right of a label.

#include <string>
#include <string_view>

#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {

// What the key-binding service shows for a command without keys; a chip of it would only be noise.
inline constexpr std::string_view kUnboundKeysText = "Unbound";

// A chip around a shortcut's display text ("Ctrl+Shift+P") in the theme's muted colours; nothing at all for
// exactly "Unbound" (any other text, the empty one included, gets its chip).
::ui::AnyElement kbd_text(std::string_view text, ::ui::App& app);

// A full-width row: `label` at the left, `shortcut` at the right, centred vertically.
::ui::Div shortcut_row(std::string label, ::ui::AnyElement shortcut);

}  // namespace quorvane::components::ui
