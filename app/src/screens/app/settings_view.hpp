#pragma once
// The settings screen's place in the main shell until the screen itself is built: the state the shell resets when
// the overlay opens (the page, a pending scroll, a key-binding recording), the focus the overlay moves into, and
// Escape, which closes the overlay. It draws an empty page.

#include <cstddef>
#include <optional>
#include <string>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/subscription.hpp"

namespace ui {
class Window;
}

namespace quorvane::screens::app {

class SettingsView {
public:
    static SettingsView create(ui::Context<SettingsView>& cx);

    // Back to the first page with nothing pending and no recording (the overlay opens on a fresh settings screen).
    void reset(ui::Context<SettingsView>& cx);
    // Ends a key-binding recording in progress: the command is forgotten and the keystroke interceptor dropped.
    void end_recording(ui::Context<SettingsView>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<SettingsView>& cx);
    const ui::FocusHandle& focus_handle() const { return focus_handle_; }

    std::size_t active_page = 0;
    bool pending_scroll = false;
    std::optional<std::string> recording_command;
    std::optional<ui::Subscription> recording_interceptor;

private:
    ui::FocusHandle focus_handle_;
};

}  // namespace quorvane::screens::app
