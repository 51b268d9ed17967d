/*
 * Holds the state of a blank page that can take the keyboard focus. Resetting goes through ending
 * the recording, so both paths clear it the same way. Escape is sent to the current shell and not
 * handled on this view, so it does nothing when no shell is registered.
 */
#include "quorvane/screens/app/settings_view.hpp"

#include "quorvane/screens/app/main_shell.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::screens::app {

SettingsView SettingsView::create(ui::Context<SettingsView>&) { return SettingsView{}; }

void SettingsView::reset(ui::Context<SettingsView>& cx) {
    active_page = 0;
    pending_scroll = false;
    end_recording(cx);
    cx.notify();
}

// The command and its interceptor go together, so neither outlives the other. Without a recording,
// clearing the empty optionals changes nothing.
void SettingsView::end_recording(ui::Context<SettingsView>& cx) {
    recording_command.reset();
    recording_interceptor.reset();
    cx.notify();
}

ui::AnyElement SettingsView::render(ui::Window&, ui::Context<SettingsView>& cx) {
    const theme::Theme& theme = theme::app_theme(cx.app());
    return ui::AnyElement(ui::div()
                              .id("settings-view")
                              .track_focus(focus_handle_)
                              .size_full()
                              .bg(theme.palette.background.to_hsla())
                              .on_key_down([](const ui::KeyDownEvent& event, ui::Window&, ui::App& app) {
                                  if (event.key == "escape") set_settings_visible(app, false);
                              }));
}

}  // namespace quorvane::screens::app
