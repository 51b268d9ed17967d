/*
 * Turns one mouse event into the escape sequence a terminal program reads, or into nothing when
 * the mode filters the event out. The event kind and button give a base code, modifier bits are
 * added to it, and the mode then picks the SGR or the X10 layout.
 */
#include "terminal_ui/mouse_protocol/mouse_protocol.hpp"

#include <fmt/format.h>

#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::mouse_protocol {

namespace {

// Motion reporting includes drags, but drag reporting alone leaves out buttonless motion. Presses,
// releases and wheel events need only the active mode, which the caller checks first.
bool is_reported(const runtime::MouseMode& mode, MouseReportKind kind) {
    switch (kind) {
        case MouseReportKind::Drag:
            return mode.drag || mode.motion;
        case MouseReportKind::Motion:
            return mode.motion;
        default:
            return true;
    }
}

std::uint32_t button_code(MouseReportKind kind, std::uint8_t button) {
    switch (kind) {
        case MouseReportKind::Press:
        case MouseReportKind::Release:
            return button;
        case MouseReportKind::Drag:
            return button + 32u;
        case MouseReportKind::Motion:
            // The motion flag 32 plus 3, the code for no button.
            return 35;
        case MouseReportKind::WheelUp:
            return 64;
        case MouseReportKind::WheelDown:
            return 65;
        case MouseReportKind::WheelLeft:
            return 66;
        case MouseReportKind::WheelRight:
            return 67;
    }
    return 0;
}

// These bits overlap neither the button numbers 0 to 3 nor the 32 and 64 flags, so plain addition
// combines them: control with a left drag gives 32 + 16 = 48.
std::uint32_t modifier_bits(MouseModifiers modifiers) {
    return (modifiers.shift ? 4u : 0u) | (modifiers.alt ? 8u : 0u) | (modifiers.control ? 16u : 0u);
}

// One coordinate of the X10 form: a single byte, or with the UTF-8 extension the value's UTF-8 encoding (the limit
// keeps it within two bytes).
void append_x10_coordinate(std::string& out, std::uint32_t value, bool utf8) {
    if (!utf8 || value < 0x80) {
        out.push_back(static_cast<char>(value));
        return;
    }
    // Column 95 becomes 128 and goes out as C2 80.
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
}

}  // namespace

std::optional<std::string> encode_mouse_report(const runtime::MouseMode& mode, MouseReportKind kind,
                                               std::uint8_t button, std::size_t column, std::size_t line,
                                               MouseModifiers modifiers) {
    if (!mode.active || !is_reported(mode, kind)) return std::nullopt;
    const std::uint32_t code = button_code(kind, button) + modifier_bits(modifiers);
    const bool release = kind == MouseReportKind::Release;

    // Decimal coordinates need no upper limit, so this returns before the range check.
    if (mode.sgr) return fmt::format("\x1b[<{};{};{}{}", code, column + 1, line + 1, release ? 'm' : 'M');

    // The X10 form cannot name which button went up: a release is button 3, modifiers kept.
    const std::size_t limit = mode.utf8 ? 2015 : 223;
    // The last accepted index plus 33 just fits: 222 gives 255, one byte; 2014 gives 2047, the
    // two-byte UTF-8 maximum.
    if (column >= limit || line >= limit) return std::nullopt;
    const std::uint32_t x10_code = release ? 3u + modifier_bits(modifiers) : code;
    std::string out = "\x1b[M";
    out.push_back(static_cast<char>(x10_code + 32));
    append_x10_coordinate(out, static_cast<std::uint32_t>(column) + 33, mode.utf8);
    append_x10_coordinate(out, static_cast<std::uint32_t>(line) + 33, mode.utf8);
    return out;
}

}  // namespace terminal_ui::mouse_protocol
