#pragma once
// The command palette's toggle, named in the application's key table before the palette itself binds a handler.

#include "ui_framework/input/action.hpp"

namespace ui_primitives::cmdk {

UI_ACTION(ToggleCmdk, "app::ToggleCmdk");

}  // namespace ui_primitives::cmdk
