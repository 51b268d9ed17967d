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

// The set of held modifiers changed (a modifier key went down or up).
struct ModifiersChangedEvent {
    Modifiers modifiers;
};

// A click: a press and release on the same element, or Enter or Space pressed and released on a focused element
// (a keyboard click: `down` and `up` then carry the element's centre and the key's modifiers, click count 1).
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    bool is_keyboard = false;

    int click_count() const { return down.click_count; }
    Modifiers modifiers() const { return up.modifiers; }
    Point<float> position() const { return up.position; }
};

using InputEvent = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                                KeyDownEvent, KeyUpEvent, ModifiersChangedEvent>;

// Capture runs from the root towards the target, bubble from the target back to the root.
enum class DispatchPhase : unsigned char { capture, bubble };

// True for the events that travel to the frame's pointer listeners (everything but keys and modifier changes).
inline bool is_pointer_event(const InputEvent& event) {
    return !std::holds_alternative<KeyDownEvent>(event) && !std::holds_alternative<KeyUpEvent>(event) &&
           !std::holds_alternative<ModifiersChangedEvent>(event);
}

}  // namespace ui
