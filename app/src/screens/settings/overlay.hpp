#pragma once
// The settings overlay the main shell draws over its own content: a title bar holding the close button, then the
// settings view. The shell draws it at its show/hide transition value as opacity and, on close, hides it.
//
//     if (transition > 0.001f) root.child(settings::overlay(settings_view_, transition, hide_settings, app));

#include <functional>

#include "quorvane/screens/settings/mod.hpp"

namespace quorvane::screens::settings {

// The close button ends any recording, then runs `hide` (in the shell's handler; the click goes no further).
ui::AnyElement overlay(const ui::Entity<SettingsView>& view, float opacity, SettingsView::CloseHandler hide,
                       ui::App& app);

}  // namespace quorvane::screens::settings
