#pragma once
// Tab and Shift-Tab: the two actions, their handlers and the default bindings. Outside any focus trap they walk the
// window's tab order, wrapping; inside the active trap they cycle among that trap's own tab stops (those inside it
// but not inside a trap nested in it) in tab order, wrapping, so Tab never leaves a modal (a trap without tab stops
// keeps the focus where it is).
//
//     init_tab_focus(app, "!Terminal");               // once at start-up
//     root.on_action<TabNext>(on_tab_next).on_action<TabPrev>(on_tab_prev);

#include <optional>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/input/action.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::tab_focus {

UI_ACTION(TabNext, "ui_primitives_tab_focus::TabNext");
UI_ACTION(TabPrev, "ui_primitives_tab_focus::TabPrev");

// The context predicate of the default bindings, with the application's extra one appended.
std::string tab_predicate(std::optional<std::string_view> extra_predicate);

// Installs a new, empty trap registry (forgetting every trap; they register again at their next layout) and binds
// "tab" and "shift-tab" to TabNext and TabPrev where "!ContextMenu && !Cmdk" (&& the extra predicate) holds. An
// extra predicate that does not parse is an error naming it; the registry is installed and nothing is bound then.
quorvane_core::Result<void> init_tab_focus(ui::App& app, std::optional<std::string_view> extra_predicate = {});

// The action handlers: they move the focus and handle the action.
void on_tab_next(const TabNext&, ui::Window& window, ui::App& app);
void on_tab_prev(const TabPrev&, ui::Window& window, ui::App& app);

}  // namespace ui_primitives::tab_focus
