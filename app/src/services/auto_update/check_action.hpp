#pragma once
// The menu's "Check for Updates…" item and the updater's application-wide handler meet on this action.

#include "ui_framework/input/action.hpp"

namespace quorvane::services::auto_update {

UI_ACTION(CheckForUpdates, "auto_update::CheckForUpdates");

}  // namespace quorvane::services::auto_update
