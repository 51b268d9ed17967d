/*
 * Turns one key event into the bytes to send, or into none when it sends nothing.
 * keystroke_to_input looks at the mode first: with three of its flags off it takes the legacy
 * path, editing shortcuts included; otherwise it builds a KittyEncoder for this one event. The
 * encoder's run decides between an escape code and the legacy bytes, and its encode step goes back
 * to the legacy bytes for a key without a code. The order of the tests matters, since an early
 * match hides later ones. Nothing is kept between calls except a locale made once for lowering
 * letters.
 */
#include "terminal_ui/keyboard/keyboard_encoding.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <array>
#include <utility>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::keyboard {

namespace {

constexpr char kEsc = '\x1b';

// Decodes UTF-8 text into code points; a malformed byte stands for itself so that nothing is dropped silently.
std::vector<char32_t> code_points(std::string_view text) {
    // A text has at most as many code points as bytes, so one reservation is enough. A stray byte
    // 0xFF comes out as code point 255.
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const auto c = quorvane_core::decode_utf8_char(text.substr(i))) {
            out.push_back(c->code_point);
            i += c->length;
        } else {
            out.push_back(static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return out;
}

// Counts code points, not bytes: "é" is two bytes of UTF-8 yet one character, while "up" is two
// characters and gives none. This is how the encoder tells a key that is a character from a key
// that has a name.
std::optional<char32_t> single_character(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto cps = code_points(text);
    if (cps.size() != 1) return std::nullopt;
    return cps.front();
}

// The C0 range, DEL and the C1 range. It takes a code point because a C1 character is two bytes in
// UTF-8 and a test byte by byte would misread it.
bool is_control_character(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_single_control_character(std::string_view text) {
    const auto cp = single_character(text);
    return cp && is_control_character(*cp);
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Unicode lower case through the C library's built-in UTF-8 locale, independent of the process locale.
char32_t unicode_lower(char32_t cp) {
    // Made on the first call and kept for the life of the process; C++ runs this initialisation
    // once even when several threads arrive together. When the system has no such locale the
    // result is zero, and letters beyond ASCII then keep their case.
    static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    if (utf8_locale == static_cast<locale_t>(0)) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8_locale));
}

// These two ask for exactly one modifier, so option-shift-left is not taken for the option-left
// editing shortcut.
bool only_alt(const Modifiers& m) { return m.alt && !m.control && !m.shift && !m.platform && !m.function; }
bool only_command(const Modifiers& m) { return m.platform && !m.control && !m.alt && !m.shift && !m.function; }

bool is_lone_modifier_key(std::string_view key) {
    return key == "alt" || key == "cmd" || key == "control" || key == "shift" || key == "super" || key == "platform";
}

// Option with a produced text that the layout made of it (option-l typing "@"): the option key was spent on the text.
bool is_alt_text_case(const Keystroke& keystroke) {
    const auto& m = keystroke.modifiers;
    // Shift may be held as well, since it takes part in choosing the text; any other modifier
    // makes this a shortcut rather than typing.
    if (!m.alt || m.control || m.platform || m.function) return false;
    if (!keystroke.key_char || keystroke.key_char->empty()) return false;
    const std::string& text = *keystroke.key_char;
    // Text beyond ASCII, such as "å", does not count here, so option stays an ordinary modifier
    // for it.
    if (!is_ascii(text) || is_single_control_character(text)) return false;
    // Text that differs from the key's name shows that the layout made something new. Equal text
    // counts just for shifted symbols and the three characters below: "{" on key "{" does, while
    // "a" on key "a" does not and keeps its option bit.
    if (text != keystroke.key) return true;
    const char first = text.front();
    return ascii_shifted_symbol_base(static_cast<unsigned char>(first)).has_value() || first == '[' || first == '\\' ||
           first == ']';
}

// The "u" code of keys that have one outside the named-key table.
std::optional<std::uint32_t> functional_key_code(std::string_view key, bool all_keys) {
    // These keys have names of several letters, so single_character finds nothing in them and
    // encode would have no code without this table.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> basic{{
        {"tab", 9},
        {"enter", 13},
        {"space", 32},
        {"escape", 27},
        {"backspace", 127},
    }};
    // The Super key goes by "platform" in the window layer's key names; "cmd" and "super" name it too.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 8> all_keys_only{{
        {"shift", 57447},
        {"control", 57448},
        {"alt", 57449},
        {"cmd", 57450},
        {"super", 57450},
        {"platform", 57450},
        {"capslock", 57358},
        {"numlock", 57360},
    }};
    for (const auto& [name, code] : basic) {
        if (key == name) return code;
    }
    // Modifier and lock keys get a code just when the program asked for all keys; otherwise encode
    // ends in the legacy path for them.
    if (!all_keys) return std::nullopt;
    for (const auto& [name, code] : all_keys_only) {
        if (key == name) return code;
    }
    return std::nullopt;
}

// Encodes a single event. It holds references to the keystroke and the mode, so both must outlive
// it. The flags worked out in the constructor steer both run and encode: a plain press is never
// marked as an event type, and alt_text_ takes the modifiers out of the report.
class KittyEncoder {
public:
    KittyEncoder(const Keystroke& keystroke, KeyEventType event_type, const runtime::KeyboardMode& mode)
        : keystroke_(keystroke),
          event_type_(event_type),
          mode_(mode),
          all_keys_(mode.report_all_keys_as_escape_codes),
          event_type_shown_(mode.report_event_types && event_type != KeyEventType::Press),
          alt_text_(is_alt_text_case(keystroke)) {}

    std::optional<std::string> run() const {
        const bool release = event_type_ == KeyEventType::Release;
        const std::string_view key = keystroke_.key;
        const auto& text = keystroke_.key_char;
        const bool has_text = text && !text->empty();

        // Associated text goes with presses and repeats, not with releases. A control character is
        // no text to report, so an enter key that produced "\r" is sent by its key code alone.
        if (all_keys_ && mode_.report_associated_text && has_text && !release) {
            if (is_single_control_character(*text)) return encode(std::nullopt);
            return encode(*text);
        }
        if (release && !mode_.report_event_types) return std::nullopt;
        // Without the all-keys flag these three keys keep their plain bytes, so that a shell stays
        // usable: a held enter repeats as "\r", and legacy gives none for its release.
        if (!all_keys_ && event_type_shown_ && (key == "tab" || key == "backspace" || key == "enter")) {
            return legacy();
        }
        // This comes before the disambiguation test, which would turn every key with option held
        // into an escape code. Option-l producing "@" is thus sent as "@".
        if (alt_text_) return all_keys_ ? encode(std::nullopt) : legacy();
        if (all_keys_) return encode(std::nullopt);
        // Event types are being reported if a release gets this far. Releasing "a" gives ESC
        // [97;1:3u.
        if (release) return encode(std::nullopt);
        // Application cursor mode plays no part on this path: an unmodified up is ESC [A here,
        // also when the legacy encoding would send ESC OA.
        if (named_sequence_key(key)) return encode(std::nullopt);
        if (is_lone_modifier_key(key)) return legacy();
        // Here control-c becomes ESC [99;5u instead of the byte 3, and a lone escape becomes ESC
        // [27u, which can't be mistaken for the start of a sequence.
        if (mode_.disambiguate_escape_codes && should_disambiguate_escape_code(key, keystroke_.modifiers)) {
            return encode(std::nullopt);
        }
        if (is_basic_named_control_key(key)) return legacy();
        if (has_text) return legacy();
        const auto& m = keystroke_.modifiers;
        // What is left produced no text. A bare character can still go out as itself; a modified
        // or named key is tried as an escape code first.
        if (m.alt || m.control || m.platform || m.function || !single_character(key)) return encode(std::nullopt);
        return legacy();
    }

private:
    // Refusing releases here lets run call this for any event. The editing table stays off,
    // because those shortcuts belong to the mode without kitty flags.
    std::optional<std::string> legacy() const {
        if (event_type_ == KeyEventType::Release) return std::nullopt;
        return basic_keystroke_to_input(keystroke_, mode_.app_cursor, false);
    }

    std::uint32_t modifier_bits() const {
        // Option, and shift if held, went into choosing the text; reporting them too would make
        // the program see a shortcut.
        if (alt_text_) return 0;
        const auto& m = keystroke_.modifiers;
        // One bit per modifier, sent with 1 added. Function has no bit, so a program can't see it
        // in an escape code.
        return (m.shift ? 1u : 0u) | (m.alt ? 2u : 0u) | (m.control ? 4u : 0u) | (m.platform ? 8u : 0u);
    }

    std::optional<std::string> encode(std::optional<std::string_view> associated_text) const {
        const std::string_view key = keystroke_.key;
        const std::uint32_t bits = modifier_bits();
        const bool has_text = associated_text.has_value();
        // The modifier field must be written whenever a later field follows, even with no modifier
        // held, because the fields are told apart by position.
        const bool parameters = has_text || event_type_shown_ || bits != 0;

        std::string code;
        char final_byte = 'u';
        if (const auto named = named_sequence_key(key)) {
            final_byte = named->final_byte;
            if (named->form == SequenceKey::Form::Letter) {
                // A letter key leaves its number out when nothing follows: up is ESC [A, shift-up
                // is ESC [1;2A.
                if (parameters) code = "1";
            } else {
                code = std::to_string(named->number);
            }
        } else if (const auto functional = functional_key_code(key, all_keys_)) {
            // A modifier key's own bit already follows whether that modifier is held now, as the modifiers report.
            code = std::to_string(*functional);
        } else if (alt_text_) {
            // Code 0 stands for text without a key of its own. Option-l typing "@" with associated
            // text on gives ESC [0;1;64u.
            code = "0";
        } else if (const auto ch = single_character(key)) {
            // The code is that of the unshifted key, so a program finds the same key with or
            // without shift. Shift with key "!" has base "1" and, with alternate keys reported,
            // gives ESC [49:33;2u; key "A" with shift gives 97:65 the same way.
            char32_t base = *ch;
            if (const auto shifted = ascii_shifted_symbol_base(*ch)) {
                base = static_cast<unsigned char>(*shifted);
            } else if (keystroke_.modifiers.shift) {
                base = unicode_lower(*ch);
            } else if (*ch >= 'A' && *ch <= 'Z') {
                base = *ch + ('a' - 'A');
            }
            code = std::to_string(static_cast<std::uint32_t>(base));
            if (mode_.report_alternate_keys && *ch != base) {
                code += fmt::format(":{}", static_cast<std::uint32_t>(*ch));
            }
        } else if (all_keys_ && has_text) {
            // The key's name is unknown but it made text, so the text is reported on its own.
            code = "0";
        } else {
            return legacy();
        }

        // The braces matter: in parentheses these two characters would be read as a count and a
        // fill, giving 27 copies of "[".
        std::string out{kEsc, '['};
        out += code;
        if (parameters) {
            // Control and shift held give bits 4 + 1 = 5, written as 6.
            out += fmt::format(";{}", bits + 1);
            if (event_type_shown_) {
                out += event_type_ == KeyEventType::Repeat ? ":2" : event_type_ == KeyEventType::Release ? ":3" : ":1";
            }
            if (has_text) {
                out += ';';
                bool first = true;
                for (const char32_t cp : code_points(*associated_text)) {
                    if (!first) out += ':';
                    out += std::to_string(static_cast<std::uint32_t>(cp));
                    first = false;
                }
            }
        }
        out += final_byte;
        return out;
    }

    const Keystroke& keystroke_;
    KeyEventType event_type_;
    const runtime::KeyboardMode& mode_;
    bool all_keys_;
    bool event_type_shown_;
    bool alt_text_;
};

}  // namespace

std::optional<std::string> keystroke_to_input(const Keystroke& keystroke, KeyEventType event_type,
                                              const runtime::KeyboardMode& mode) {
    // The flags for alternate keys and associated text don't count here: they add detail to escape
    // codes and ask for none by themselves.
    if (!mode.disambiguate_escape_codes && !mode.report_event_types && !mode.report_all_keys_as_escape_codes) {
        if (event_type == KeyEventType::Release) return std::nullopt;
        return basic_keystroke_to_input(keystroke, mode.app_cursor, true);
    }
    return KittyEncoder(keystroke, event_type, mode).run();
}

std::optional<std::string> basic_keystroke_to_input(const Keystroke& keystroke, bool app_cursor,
                                                    bool use_editing_table) {
    // This must come before the key names below, which would otherwise answer first:
    // option-backspace sends ESC DEL with the table and a bare DEL without it.
    if (use_editing_table) {
        if (auto bytes = modified_special_keystroke_input(keystroke)) return bytes;
    }
    const std::string_view key = keystroke.key;
    const Modifiers& m = keystroke.modifiers;

    if (key == "up" || key == "down" || key == "right" || key == "left" || key == "end" || key == "home") {
        // The lookup can't come back empty, since all six names are in the letter table.
        return legacy_cursor_key_input(named_sequence_key(key)->final_byte, app_cursor, m);
    }
    // From here to page down the key's name decides and most modifiers are ignored: control-space
    // sends a plain space, because it never reaches the control branch.
    if (key == "tab") {
        const bool shift_only = m.shift && !m.control && !m.alt && !m.platform && !m.function;
        return shift_only ? std::string{kEsc, '[', 'Z'} : std::string("\t");
    }
    if (key == "enter") return m.shift ? std::string("\n") : std::string("\r");
    if (key == "space") return std::string(" ");
    if (key == "escape") return std::string{kEsc};
    if (key == "backspace") return std::string("\x7f");
    if (key == "delete") return std::string{kEsc, '[', '3', '~'};
    if (key == "pageup") return std::string{kEsc, '[', '5', '~'};
    if (key == "pagedown") return std::string{kEsc, '[', '6', '~'};

    // The function modifier isn't tested, so f5 sends its sequence with it held too. With one of
    // the four tested modifiers, f5 matches nothing further down and sends none.
    if (!m.control && !m.alt && !m.shift && !m.platform) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> function_keys{{
            {"f1", "\x1bOP"},
            {"f2", "\x1bOQ"},
            {"f3", "\x1bOR"},
            {"f4", "\x1bOS"},
            {"f5", "\x1b[15~"},
            {"f6", "\x1b[17~"},
            {"f7", "\x1b[18~"},
            {"f8", "\x1b[19~"},
            {"f9", "\x1b[20~"},
            {"f10", "\x1b[21~"},
            {"f11", "\x1b[23~"},
            {"f12", "\x1b[24~"},
        }};
        for (const auto& [name, bytes] : function_keys) {
            if (key == name) return std::string(bytes);
        }
    }

    // Control maps letters to 1 to 26 in either case, so "c" gives 3, and "[" (0x5B) keeps its low
    // five bits, 0x1B. Option held as well is dropped. Digits and the remaining characters send
    // nothing.
    if (m.control) {
        if (key.size() != 1 || m.platform || m.function) return std::nullopt;
        const auto c = static_cast<unsigned char>(key.front());
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 1));
        if (c >= 0x40 && c <= 0x5F) return std::string(1, static_cast<char>(c & 0x1F));
        return std::nullopt;
    }
    if (m.platform || m.function) return std::nullopt;
    // The layout's text wins over the key's name, which is how shift and option take effect here.
    // The name is the fallback when it is a single byte.
    if (keystroke.key_char && !keystroke.key_char->empty()) return *keystroke.key_char;
    if (key.size() == 1) return std::string(key);
    return std::nullopt;
}

std::optional<std::string> modified_special_keystroke_input(const Keystroke& keystroke) {
    const std::string_view key = keystroke.key;
    if (only_alt(keystroke.modifiers)) {
        if (key == "left") return std::string{kEsc, 'b'};
        if (key == "right") return std::string{kEsc, 'f'};
        if (key == "delete") return std::string{kEsc, 'd'};
        if (key == "backspace") return std::string{kEsc, '\x7f'};
        return std::nullopt;
    }
    if (only_command(keystroke.modifiers)) {
        if (key == "left" || key == "home") return std::string("\x01");
        if (key == "right" || key == "end") return std::string("\x05");
        if (key == "delete") return std::string("\x0b");
        if (key == "backspace") return std::string("\x15");
    }
    return std::nullopt;
}

// A held modifier just forces the "[" form and is not itself encoded, so shift-up and a plain up
// look the same outside application mode.
std::string legacy_cursor_key_input(char letter, bool app_cursor, const Modifiers& modifiers) {
    return std::string{kEsc, app_cursor && !modifiers.any() ? 'O' : '[', letter};
}

std::optional<SequenceKey> named_sequence_key(std::string_view key) {
    using Form = SequenceKey::Form;
    static constexpr std::array<std::pair<std::string_view, SequenceKey>, 9> letters{{
        {"up", {Form::Letter, 0, 'A'}},
        {"down", {Form::Letter, 0, 'B'}},
        {"right", {Form::Letter, 0, 'C'}},
        {"left", {Form::Letter, 0, 'D'}},
        {"end", {Form::Letter, 0, 'F'}},
        {"home", {Form::Letter, 0, 'H'}},
        {"f1", {Form::Letter, 0, 'P'}},
        {"f2", {Form::Letter, 0, 'Q'}},
        {"f4", {Form::Letter, 0, 'S'}},
    }};
    // f3 is not among the letters because "R", the letter it would have, also ends a cursor
    // position report.
    static constexpr std::array<std::pair<std::string_view, SequenceKey>, 17> numbers{{
        {"f3", {Form::Number, 13, '~'}},
        {"f5", {Form::Number, 15, '~'}},
        {"f6", {Form::Number, 17, '~'}},
        {"f7", {Form::Number, 18, '~'}},
        {"f8", {Form::Number, 19, '~'}},
        {"f9", {Form::Number, 20, '~'}},
        {"f10", {Form::Number, 21, '~'}},
        {"f11", {Form::Number, 23, '~'}},
        {"f12", {Form::Number, 24, '~'}},
        {"insert", {Form::Number, 2, '~'}},
        {"delete", {Form::Number, 3, '~'}},
        {"pageup", {Form::Number, 5, '~'}},
        {"pagedown", {Form::Number, 6, '~'}},
        {"menu", {Form::Number, 57363, 'u'}},
        {"pause", {Form::Number, 57362, 'u'}},
        {"printscreen", {Form::Number, 57361, 'u'}},
        {"scrolllock", {Form::Number, 57359, 'u'}},
    }};
    for (const auto& [name, entry] : letters) {
        if (key == name) return entry;
    }
    for (const auto& [name, entry] : numbers) {
        if (key == name) return entry;
    }
    // f13 to f35 follow each other in the private-use range.
    if (key.size() == 3 && key.front() == 'f' && key[1] >= '1' && key[1] <= '3' && key[2] >= '0' && key[2] <= '9') {
        const int n = (key[1] - '0') * 10 + (key[2] - '0');
        // f20 gives 57376 + 20 - 13 = 57383. f10 to f12 have already returned from the table, and
        // f36 to f39 fit the pattern above but fail this range.
        if (n >= 13 && n <= 35) return SequenceKey{Form::Number, static_cast<std::uint32_t>(57376 + n - 13), 'u'};
    }
    return std::nullopt;
}

// Letters are absent, as encode lowers them itself. No result is a symbol of this table, so one
// lookup always reaches the base.
std::optional<char> ascii_shifted_symbol_base(char32_t symbol) {
    switch (symbol) {
        case '!':
            return '1';
        case '"':
            return '\'';
        case '#':
            return '3';
        case '$':
            return '4';
        case '%':
            return '5';
        case '&':
            return '7';
        case '(':
            return '9';
        case ')':
            return '0';
        case '*':
            return '8';
        case '+':
            return '=';
        case ':':
            return ';';
        case '<':
            return ',';
        case '>':
            return '.';
        case '?':
            return '/';
        case '@':
            return '2';
        case '^':
            return '6';
        case '_':
            return '-';
        case '{':
            return '[';
        case '|':
            return '\\';
        case '}':
            return ']';
        case '~':
            return '`';
        default:
            return std::nullopt;
    }
}

bool is_basic_named_control_key(std::string_view key) {
    return key == "tab" || key == "enter" || key == "space" || key == "escape" || key == "backspace";
}

// Shift alone leaves typing alone: shift-a is still the text "A" and shift-space a space.
// Shift-enter would be lost as plain bytes, so it becomes ESC [13;2u.
bool should_disambiguate_escape_code(std::string_view key, const Modifiers& modifiers) {
    if (key == "escape") return true;
    if (modifiers.control || modifiers.alt || modifiers.platform || modifiers.function) return true;
    if (modifiers.shift) return key == "tab" || key == "enter" || key == "backspace";
    return false;
}

}  // namespace terminal_ui::keyboard
