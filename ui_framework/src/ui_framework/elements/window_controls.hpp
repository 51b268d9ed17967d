#pragma once
// Window buttons for client-side decorations: minimize, maximize/restore and close, drawn as small line icons in
// the inherited text colour with a hover background; and the press handler that lets a title bar move the window.

#include "ui_framework/elements/div.hpp"

namespace ui {

struct WindowControlsStyle {
    Hsla hover_background = rgba(0x8080803f);
    Hsla close_hover_background = rgb(0xe81123);
    float button_width = 36;
    float button_height = 28;
};

// A row of the three buttons; their ids are "window-minimize", "window-maximize" and "window-close". The middle
// one shows "restore" while the window is maximized.
Div window_controls(const Window& window, const WindowControlsStyle& style = {});

// For a title bar: `.on_mouse_down(MouseButton::left, move_window_on_press())`.
Div::MouseDownHandler move_window_on_press();

}  // namespace ui
