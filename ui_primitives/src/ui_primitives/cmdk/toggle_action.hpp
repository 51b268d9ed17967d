#pragma once
// The command palette's toggle: the application's key table names it, the palette (cmdk.hpp) handles it.

#include "ui_framework/input/action.hpp"

namespace ui_primitives::cmdk {

UI_ACTION(ToggleCmdk, "app::ToggleCmdk");

}  // namespace ui_primitives::cmdk
