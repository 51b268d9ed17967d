#pragma once
// Mouse reports for programs that turned mouse reporting on: the SGR form (ESC [ < ... M/m) when asked for, otherwise
// the X10 byte form, with UTF-8 coordinates when asked for. Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace terminal_ui::runtime {
struct MouseMode;
}

namespace terminal_ui::mouse_protocol {

// The values are the event kinds the view passes.
enum class MouseReportKind : std::uint8_t {
    Press = 0,
    Release = 1,
    Drag = 2,    // motion with a button held
    Motion = 3,  // no button held
    WheelUp = 4,
    WheelDown = 5,
    WheelLeft = 6,
    WheelRight = 7,
};

// Button codes of press, release and drag reports.
namespace mouse_button {
inline constexpr std::uint8_t kLeft = 0;
inline constexpr std::uint8_t kMiddle = 1;
inline constexpr std::uint8_t kRight = 2;
}  // namespace mouse_button

struct MouseModifiers {
    bool shift = false;
    bool alt = false;
    bool control = false;
    friend bool operator==(const MouseModifiers&, const MouseModifiers&) = default;
};

// The bytes of one report at a zero-based viewport cell, or none when the mode does not report this kind of event or
// the cell lies beyond what the encoding can express.
std::optional<std::string> encode_mouse_report(const runtime::MouseMode& mode, MouseReportKind kind,
                                               std::uint8_t button, std::size_t column, std::size_t line,
                                               MouseModifiers modifiers);

}  // namespace terminal_ui::mouse_protocol
