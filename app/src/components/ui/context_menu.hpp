#pragma once
// The application's one look for menus (`menu_style`: every context menu, dropdown and select list is given it),
// and menu entries that show a shortcut at the right of their label.
//
//     context_menu().menu_style(menu_style())
//         .item(shortcut_keystroke(context_menu_entry().on_click(copy), "Copy", "secondary-c"))
//
// The style hooks read the theme and the preferences each time the menu draws, so a theme switch or a change of
// the pointer-cursor preference shows on an open menu at its next frame.

#include <string>

#include "ui_primitives/context_menu/context_menu_item.hpp"

namespace quorvane::components::ui {

using ::ui_primitives::context_menu::ContextMenuEntry;
using ::ui_primitives::context_menu::ContextMenuStyle;

// Panel in `surface_subtle` with a 1 px `border_strong` border and 0.5 rem corners; entries in the foreground
// colour with 0.5 rem corners and 0.25 rem side margins (the pointing hand while `usePointerCursor` is on), hovered
// and keyboard-selected entries on `border`; separators in `border_strong` with 0.5 rem side margins; labels in
// the muted colour. Everything else is the menu's own.
ContextMenuStyle menu_style();

// `entry` with one more child, built at every draw: `label` at the left and the chip of `keystroke` (a key text
// such as "secondary-c", shown as the application's commands bind it: "Ctrl+Shift+C"; a text that does not parse
// is shown as written) at the right.
ContextMenuEntry shortcut_keystroke(ContextMenuEntry entry, std::string label, std::string keystroke);

// The same with the keys in effect for `command_id`, looked up at every draw (a rebinding shows at the menu's next
// frame); a command without keys shows its label alone.
ContextMenuEntry shortcut_command(ContextMenuEntry entry, std::string label, std::string command_id);

}  // namespace quorvane::components::ui
