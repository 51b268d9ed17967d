/*
 * Converts keystrokes between their text form, platform events, display labels and a canonical
 * string used for matching. Parsing and from_event both strip a lone modifier's own flag, so a
 * pressed Shift and the text "shift" give the same keystroke. match_key then folds US-layout
 * shifted symbols onto their base key, which makes "$" and "shift-4" one binding. The remaining
 * functions go the other way, deriving the text a keystroke types and building key-down and key-up
 * pairs from keystroke texts or plain text.
 */
#include "ui_framework/input/keystroke.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "quorvane_core/lib/text.hpp"

namespace ui {

namespace {

using quorvane_core::to_ascii_lower;

// `secondary` is kept apart from the real modifiers because its meaning depends on the
// SecondaryKey passed to parse.
enum class Word { ctrl, alt, shift, fn, super, secondary };

std::optional<Word> modifier_word(std::string_view text) {
    const std::string w = to_ascii_lower(text);
    if (w == "ctrl") return Word::ctrl;
    if (w == "alt") return Word::alt;
    if (w == "shift") return Word::shift;
    if (w == "fn") return Word::fn;
    if (w == "cmd" || w == "super" || w == "win") return Word::super;
    if (w == "secondary") return Word::secondary;
    return std::nullopt;
}

// US-layout pairs of a key and what shift makes of it.
constexpr std::array<std::pair<char, char>, 21> kShiftedSymbols = {{
    {'`', '~'}, {'1', '!'},  {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'}, {'6', '^'},
    {'7', '&'}, {'8', '*'},  {'9', '('}, {'0', ')'},  {'-', '_'}, {'=', '+'}, {'[', '{'},
    {']', '}'}, {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'},
}};

// Gives the unshifted key for a shifted symbol, such as '4' for "$"; letters, base keys and names
// longer than one byte give none.
std::optional<char> base_of_shifted(std::string_view key) {
    if (key.size() != 1) {
        return std::nullopt;
    }
    for (auto [base, shifted] : kShiftedSymbols) {
        if (key[0] == shifted) {
            return base;
        }
    }
    return std::nullopt;
}

// The order decides which modifier becomes the key when several are held. Null is returned only
// when none of the flags is set.
const char* lone_modifier_name(const Modifiers& m) {
    if (m.shift) return "shift";
    if (m.control) return "control";
    if (m.alt) return "alt";
    if (m.platform) return "platform";
    if (m.function) return "function";
    return nullptr;
}

// A modifier key's own flag says nothing beyond the key name, and leaving it set would make
// otherwise equal keystrokes differ. Other modifiers stay: control held with the key "shift" keeps
// its flag.
void clear_lone_modifier(Keystroke& k) {
    if (k.key == "shift") k.modifiers.shift = false;
    if (k.key == "control") k.modifiers.control = false;
    if (k.key == "alt") k.modifiers.alt = false;
    if (k.key == "platform") k.modifiers.platform = false;
    if (k.key == "function") k.modifiers.function = false;
}

}  // namespace

// Adds to the given modifiers without clearing any; control is set in both cases.
Modifiers apply_secondary(Modifiers modifiers, SecondaryKey secondary) {
    modifiers.control = true;
    if (secondary == SecondaryKey::ctrl_shift) {
        modifiers.shift = true;
    }
    return modifiers;
}

quorvane_core::Result<Keystroke> Keystroke::parse(std::string_view text, SecondaryKey secondary) {
    if (text.empty()) {
        return quorvane_core::fail("an empty key text names no keystroke");
    }
    // White space separates keystrokes in a sequence, so its presence means more than one was
    // given.
    if (text.find_first_of(" \t\n") != std::string_view::npos) {
        return quorvane_core::failf("\"{}\" is a sequence of keystrokes; key bindings take one keystroke", text);
    }
    // The minus key ends the text as an empty last component: "-", "ctrl--".
    std::optional<std::string> key;
    std::string_view rest = text;
    if (text == "-") {
        key = "-";
        rest = {};
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "--") {
        key = "-";
        rest = text.substr(0, text.size() - 2);
        if (rest.empty()) {
            return quorvane_core::failf("\"{}\" has an empty component", text);
        }
    }
    std::vector<std::string_view> parts;
    // The second condition runs the loop once more when the text ends in a separator: for "ctrl-"
    // `start` reaches the end, the part is empty, and the error is reported instead of the dash
    // being dropped.
    for (std::size_t start = 0; start < rest.size() || (!key && start == rest.size());) {
        std::size_t dash = rest.find('-', start);
        std::string_view part =
            rest.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (part.empty()) {
            return quorvane_core::failf("\"{}\" has an empty component", text);
        }
        parts.push_back(part);
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    Keystroke k;
    bool wants_secondary = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::optional<Word> word = modifier_word(parts[i]);
        // Once the minus key has been found, no part may be a key, so "a--" fails because "a" is
        // not a modifier.
        const bool last = i + 1 == parts.size() && !key;
        if (!word) {
            if (!last) {
                return quorvane_core::failf(
                    "\"{}\": \"{}\" is not a modifier (ctrl, alt, shift, fn, cmd, super, win, secondary)", text,
                    parts[i]);
            }
            // A single capital implies shift, so "A" equals "shift-a". Longer names are only
            // lowercased: "Enter" becomes "enter" without shift.
            if (parts[i].size() == 1 && std::isupper(static_cast<unsigned char>(parts[i][0]))) {
                k.modifiers.shift = true;
            }
            key = to_ascii_lower(parts[i]);
            break;
        }
        switch (*word) {
            case Word::ctrl:
                k.modifiers.control = true;
                break;
            case Word::alt:
                k.modifiers.alt = true;
                break;
            case Word::shift:
                k.modifiers.shift = true;
                break;
            case Word::fn:
                k.modifiers.function = true;
                break;
            case Word::super:
                k.modifiers.platform = true;
                break;
            case Word::secondary:
                wants_secondary = true;
                break;
        }
    }
    // Must come before the lone-modifier case, which reads the flags: "secondary" alone with
    // ctrl_shift becomes the key "shift" with control held.
    if (wants_secondary) {
        k.modifiers = apply_secondary(k.modifiers, secondary);
    }
    if (key) {
        k.key = std::move(*key);
    } else {
        // Modifier words only: the first of shift, control, alt, platform, function is the key.
        k.key = lone_modifier_name(k.modifiers);
        clear_lone_modifier(k);
    }
    return k;
}

Keystroke Keystroke::from_event(const KeyDownEvent& event) {
    Keystroke k{event.modifiers, event.key, event.key_char};
    clear_lone_modifier(k);
    return k;
}

// Modifiers come out in a fixed order whatever order was parsed, so "shift-ctrl-a" is written
// "ctrl-shift-a". `secondary` appears as the modifiers it resolved to.
std::string Keystroke::text() const {
    std::string out;
    if (modifiers.control) out += "ctrl-";
    if (modifiers.alt) out += "alt-";
    if (modifiers.shift) out += "shift-";
    if (modifiers.platform) out += "super-";
    if (modifiers.function) out += "fn-";
    // Lone modifiers are written as the modifier words their key names are parsed from.
    if (key == "control") {
        out += "ctrl";
    } else if (key == "platform") {
        out += "super";
    } else if (key == "function") {
        out += "fn";
    } else {
        out += key;
    }
    return out;
}

// Five fixed positions for the modifiers, then the key, so different modifier sets cannot collide.
// Both "ctrl-$" and "ctrl-shift-4" give "c-s--4". `key_char` takes no part.
std::string Keystroke::match_key() const {
    Modifiers m = modifiers;
    std::string k = key;
    if (auto base = base_of_shifted(key)) {
        k = std::string(1, *base);
        m.shift = true;
    }
    std::string out;
    out += m.control ? 'c' : '-';
    out += m.alt ? 'a' : '-';
    out += m.shift ? 's' : '-';
    out += m.platform ? 'p' : '-';
    out += m.function ? 'f' : '-';
    out += k;
    return out;
}

bool Keystroke::matches(const Keystroke& other) const { return match_key() == other.match_key(); }

bool Keystroke::is_modifier_only() const {
    return key == "shift" || key == "control" || key == "alt" || key == "platform" || key == "function";
}

// The label puts the modifiers first, in an order of its own: "ctrl-shift-pageup" shows as
// "Ctrl+Shift+Page Up".
std::string display_keystroke(const Keystroke& k) {
    std::vector<std::string> parts;
    if (k.modifiers.control) parts.emplace_back("Ctrl");
    if (k.modifiers.alt) parts.emplace_back("Alt");
    if (k.modifiers.platform) parts.emplace_back("Super");
    if (k.modifiers.shift) parts.emplace_back("Shift");
    static const std::pair<const char*, const char*> names[] = {
        {"enter", "Enter"},   {"escape", "Esc"},     {"backspace", "Backspace"}, {"delete", "Delete"},
        {"insert", "Insert"}, {"tab", "Tab"},        {"space", "Space"},         {"left", "Left"},
        {"right", "Right"},   {"up", "Up"},          {"down", "Down"},           {"home", "Home"},
        {"end", "End"},       {"pageup", "Page Up"}, {"pagedown", "Page Down"},  {"shift", "Shift"},
        {"control", "Ctrl"},  {"alt", "Alt"},        {"platform", "Super"},      {"function", "Fn"},
    };
    std::string key;
    for (auto [name, shown] : names) {
        if (k.key == name) {
            key = shown;
        }
    }
    if (key.empty()) {
        key = k.key;
        // Only 'f' followed by digits alone is a function key: "f5" becomes "F5". Other long names
        // without a table entry are shown unchanged.
        if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            key[0] = 'F';
        } else if (key.size() == 1) {
            key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        }
    }
    // Avoids "Ctrl+Ctrl" for a lone modifier whose own flag is still set; a keystroke from parse
    // or from_event has that flag cleared.
    if (!k.is_modifier_only() || parts.empty() || parts.back() != key) {
        parts.push_back(key);
    }
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) {
            out += '+';
        }
        out += p;
    }
    return out;
}

// Text that does not parse is shown as it is, so the caller gets a label instead of an error.
std::string display_key_text(std::string_view text, SecondaryKey secondary) {
    auto parsed = Keystroke::parse(text, secondary);
    return parsed ? display_keystroke(*parsed) : std::string(text);
}

// Control, alt and platform make a keystroke a command that types nothing; shift and function do
// not.
std::string typed_text(const Keystroke& k) {
    if (k.modifiers.control || k.modifiers.alt || k.modifiers.platform) {
        return {};
    }
    if (k.key == "space") {
        return " ";
    }
    if (k.key.size() != 1) {
        // A single character beyond ASCII ("é") types itself; named keys type nothing.
        bool one_character = !k.key.empty() && static_cast<unsigned char>(k.key[0]) >= 0x80 &&
                             k.key.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
        return one_character ? k.key : std::string();
    }
    char c = k.key[0];
    if (!k.modifiers.shift) {
        return std::string(1, c);
    }
    if (c >= 'a' && c <= 'z') {
        return std::string(1, static_cast<char>(c - 'a' + 'A'));
    }
    // Shift applies the US layout, so "shift-4" types "$". A key that is already a shifted symbol
    // has no base entry and types itself.
    for (auto [base, shifted] : kShiftedSymbols) {
        if (c == base) {
            return std::string(1, shifted);
        }
    }
    return std::string(1, c);
}

// Repeated spaces are skipped, and an empty text gives no events. The first keystroke that fails
// to parse fails the whole call, so no partial list is returned.
quorvane_core::Result<std::vector<InputEvent>> keystroke_events(std::string_view keystrokes) {
    std::vector<InputEvent> events;
    std::size_t start = 0;
    while (start < keystrokes.size()) {
        std::size_t end = keystrokes.find(' ', start);
        std::string_view text = keystrokes.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? keystrokes.size() : end + 1;
        if (text.empty()) {
            continue;
        }
        auto keystroke = Keystroke::parse(text);
        if (!keystroke) {
            return quorvane_core::fail(keystroke.error());
        }
        events.emplace_back(KeyDownEvent{keystroke->key, typed_text(*keystroke), keystroke->modifiers, false});
        events.emplace_back(KeyUpEvent{keystroke->key, keystroke->modifiers});
    }
    return events;
}

// Yields a down and up pair per UTF-8 character, with the character itself as the typed text. "A"
// becomes the key "a" with shift, while "$" stays the key "$" without shift, which match_key still
// treats as "shift-4".
std::vector<InputEvent> typed_text_events(std::string_view text) {
    std::vector<InputEvent> events;
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // otherwise four. "é" starts with 0xC3, whose top three bits are 110, so two bytes are
        // taken; substr shortens the piece if the text ends early.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
        std::string character(text.substr(i, length));
        i += length;
        Modifiers modifiers;
        std::string key = character;
        if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z') {
            modifiers.shift = true;
            key[0] = static_cast<char>(character[0] - 'A' + 'a');
        } else if (character == " ") {
            // Uses the key name that typed_text turns back into " ".
            key = "space";
        }
        events.emplace_back(KeyDownEvent{key, character, modifiers, false});
        events.emplace_back(KeyUpEvent{key, modifiers});
    }
    return events;
}

// A single control byte or DEL rejects the whole text. Bytes from 0x80 up pass, so UTF-8
// characters count as printable.
bool is_printable_key_char(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace ui
