#pragma once
// Turns a keystroke of the terminal view into the bytes the program in the terminal expects: the legacy xterm
// encoding (text, control characters, SS3 and CSI sequences) while no program asked for more, and the kitty keyboard
// protocol (CSI u) once one of its reporting flags is on. Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui_framework/input/input_event.hpp"

namespace terminal_ui::runtime {
struct KeyboardMode;
}

namespace terminal_ui::keyboard {

// control, alt (option), shift, platform (the command key, "super" in kitty terms) and function.
using Modifiers = ui::Modifiers;

// What the encoders read of a key event: the key's name ("a", "1", "/", "up", "enter", "f5", "shift"...), the text
// the keyboard layout produced for it, if any, and the modifiers held.
struct Keystroke {
    std::string key;
    std::optional<std::string> key_char;
    Modifiers modifiers;
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

enum class KeyEventType : std::uint8_t { Press, Repeat, Release };

// One entry of the named-key table: either a cursor-style key with a final letter and no number (up, home, f1...),
// or a number with its final byte ("~" for f5, insert, pageup...; "u" for f13 and the other kitty-only keys).
struct SequenceKey {
    enum class Form : std::uint8_t { Letter, Number };
    Form form = Form::Letter;
    std::uint32_t number = 0;  // unused in the letter form
    char final_byte = 0;
    friend bool operator==(const SequenceKey&, const SequenceKey&) = default;
};

// The bytes for a keystroke under the terminal's current keyboard mode, or none when nothing is to be sent.
std::optional<std::string> keystroke_to_input(const Keystroke& keystroke, KeyEventType event_type,
                                              const runtime::KeyboardMode& mode);

// The legacy encoding. `use_editing_table` lets the option/command editing shortcuts take precedence.
std::optional<std::string> basic_keystroke_to_input(const Keystroke& keystroke, bool app_cursor,
                                                    bool use_editing_table);

// The fixed line-editing bytes of option- or command-modified editing keys (option-left is a word back, command-left
// the start of the line...), or none for every other combination.
std::optional<std::string> modified_special_keystroke_input(const Keystroke& keystroke);

// ESC "O" letter with application cursor keys on and no modifier held, ESC "[" letter otherwise.
std::string legacy_cursor_key_input(char letter, bool app_cursor, const Modifiers& modifiers);

std::optional<SequenceKey> named_sequence_key(std::string_view key);

// The unshifted key of a symbol on the US layout ("!" -> "1", "{" -> "["), or none.
std::optional<char> ascii_shifted_symbol_base(char32_t symbol);

// tab, enter, space, escape and backspace.
bool is_basic_named_control_key(std::string_view key);

// Whether the kitty protocol's disambiguate flag alone makes this key an escape code.
bool should_disambiguate_escape_code(std::string_view key, const Modifiers& modifiers);

}  // namespace terminal_ui::keyboard
