#pragma once
// Keystrokes: a key name with modifiers, as key bindings write them ("ctrl-shift-p", "alt-left", "secondary-a")
// and as key events deliver them.
//
// Text form: modifier words joined to the key by "-". Modifier words (any case): `ctrl`, `alt`, `shift`, `fn`,
// `cmd`, `super`, `win` (the Super key) and `secondary`. Linux has no command key and Ctrl belongs to the shell
// in a terminal, so `secondary` means Ctrl in the key tables of text fields and Ctrl+Shift in the application's
// and the terminal's command tables: each table says which (`SecondaryKey`). The last component is the key, lower
// case; a single upper-case letter also means shift ("ctrl-P"). A text of modifier words only names a modifier as
// the key ("shift", "ctrl-alt"). "ctrl--" is Ctrl with the minus key.
//
// Shown to users as Linux desktops write shortcuts: "Ctrl+Shift+P" (Ctrl, Alt, Super, Shift, then the key).

#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/input/input_event.hpp"

namespace ui {

// What `secondary` stands for in one key table.
enum class SecondaryKey : unsigned char {
    ctrl,        // text fields: secondary-a is Ctrl+A
    ctrl_shift,  // application and terminal commands: secondary-t is Ctrl+Shift+T
};

struct Keystroke {
    Modifiers modifiers;
    std::string key;       // "a", "enter", "left", "f5", ",", or a modifier name for a lone modifier
    std::string key_char;  // typed text of a key event (none in parsed keystrokes)

    // Parses one keystroke; "ctrl-k ctrl-s" and other sequences are refused (no key table binds one).
    static quorvane_core::Result<Keystroke> parse(std::string_view text, SecondaryKey secondary = SecondaryKey::ctrl);
    // The keystroke of a key-down: a lone modifier's own flag is cleared ("shift" pressed alone is the key shift).
    static Keystroke from_event(const KeyDownEvent& event);

    // The text form, modifiers in the order ctrl, alt, shift, super, fn: parse(text()) gives the keystroke back.
    std::string text() const;
    // Same keys and modifiers; a shifted symbol equals its base key with shift ("shift-/" and "?" with shift).
    bool matches(const Keystroke& other) const;
    // The form `matches` compares, usable as a lookup key.
    std::string match_key() const;
    bool is_modifier_only() const;

    friend bool operator==(const Keystroke& a, const Keystroke& b) {
        return a.modifiers == b.modifiers && a.key == b.key;
    }
};

// The Linux meaning of `secondary` in a key table, applied to a set of modifiers.
Modifiers apply_secondary(Modifiers modifiers, SecondaryKey secondary);

// "Ctrl+Shift+P", "Alt+Left", "Shift", "Ctrl+Alt+Delete": the one display form of shortcuts (menus, the palette,
// tooltips, the keymap editor).
std::string display_keystroke(const Keystroke& keystroke);
// The display form of a key text; the text itself when it does not parse.
std::string display_key_text(std::string_view text, SecondaryKey secondary = SecondaryKey::ctrl);

// The text a US keyboard types for `keystroke` (synthetic input: the test platform, the automation driver): none
// while ctrl, alt or super is held; shift makes letters upper case and symbols their shifted forms; "space" types
// a space; named keys type nothing.
std::string typed_text(const Keystroke& keystroke);

// Synthetic input (test platform, automation driver): the key-down and key-up of each space-separated keystroke
// ("ctrl-shift-p tab"), carrying the text a US keyboard types; an error names a keystroke that does not parse.
quorvane_core::Result<std::vector<InputEvent>> keystroke_events(std::string_view keystrokes);
// The key-downs and key-ups that type `text` character by character (upper-case letters with shift).
std::vector<InputEvent> typed_text_events(std::string_view text);

// True for text a key event may carry as typed text: not empty, no C0 control character and no DEL.
bool is_printable_key_char(std::string_view text);

}  // namespace ui
