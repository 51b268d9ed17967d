#pragma once
// Pointer and key events as the platforms deliver them to a window, in logical pixels.

#include <optional>
#include <string>
#include <variant>

#include "ui_framework/layout/geometry.hpp"

namespace ui {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;  // the Super key
    bool function = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
    bool any() const { return control || alt || shift || platform || function; }
};

enum class MouseButton : unsigned char { left, right, middle, navigate_back, navigate_forward };

struct MouseDownEvent {
    MouseButton button = MouseButton::left;
    Point<float> position;
    Modifiers modifiers;
    int click_count = 1;  // 1, 2, 3 and more, counted by the window
};

struct MouseUpEvent {
    MouseButton button = MouseButton::left;
    Point<float> position;
    Modifiers modifiers;
    int click_count = 1;
};

struct MouseMoveEvent {
    Point<float> position;
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
};

struct MouseExitEvent {
    Point<float> position;
};

struct ScrollWheelEvent {
    Point<float> position;
    Point<float> delta;  // pixels, or lines when `in_lines`
    bool in_lines = false;
    Modifiers modifiers;
};

struct KeyDownEvent {
    std::string key;       // "a", "enter", "left", "shift"...
    std::string key_char;  // the typed text, if any
    Modifiers modifiers;
    bool is_held = false;  // auto-repeat
};

struct KeyUpEvent {
    std::string key;
    Modifiers modifiers;
};

// A click: a press and release on the same element.
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    bool is_keyboard = false;  // Enter or Space released on a focused element
};

using InputEvent = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                KeyDownEvent, KeyUpEvent>;

}  // namespace ui
