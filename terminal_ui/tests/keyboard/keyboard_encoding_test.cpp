/*
 * Checks the exact bytes that a keystroke turns into under each keyboard mode, or that nothing is
 * sent for it. Named modifier sets and modes are combined by a small key builder into table rows,
 * and one shared loop runs each table through keystroke_to_input and compares the result. Two
 * further tests call helpers directly: the editing shortcut lookup, which takes no mode, and the
 * mapping from a shifted symbol to its base key. The tables are constant and no state passes
 * between tests, so rows can be added or reordered freely.
 */
#include "terminal_ui/keyboard/keyboard_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::keyboard {
namespace {

using runtime::KeyboardMode;

// In the escape codes below, the modifier parameter is 1 plus shift 1, alt 2, control 4 and
// platform 8. No modifiers is therefore 1, which is left out unless a later field or an event type
// has to follow it.
constexpr Modifiers kNone{};
// Encoded as 1 + 4 = 5, as in "\x1b[97;5u" for control-a.
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCmd{.platform = true};
// Has no encoded value in these tables: f5 with it gives the same bytes as plain f5, while a
// letter with it gives nothing.
constexpr Modifiers kFn{.function = true};
constexpr Modifiers kCtrlShift{.control = true, .shift = true};
constexpr Modifiers kAltShift{.alt = true, .shift = true};
// Designated initialisers must follow the order in which the members are declared, so control
// comes before alt here whatever the constant's name says.
constexpr Modifiers kAltCtrl{.control = true, .alt = true};
// This pair and the next one show that a shortcut needs its modifier alone: command-backspace
// gives "\x15", but with shift added it falls back to the plain "\x7f".
constexpr Modifiers kCmdShift{.shift = true, .platform = true};
constexpr Modifiers kCmdAlt{.alt = true, .platform = true};
// The highest modifier value in the tables: 1 + 1 + 2 + 4 + 8 = 16, seen in "\x1b[1;16H" for home.
constexpr Modifiers kAllFour{.control = true, .alt = true, .shift = true, .platform = true};

constexpr KeyboardMode kLegacy{};
// Changes the unmodified cursor keys, home and end from "\x1b[" to "\x1bO". With shift held, up
// goes back to "\x1b[A".
constexpr KeyboardMode kAppCursor{.app_cursor = true};
// The flag that switches to the kitty encoding. Ambiguous keys change, so control-a is
// "\x1b[97;5u" instead of "\x01", while a plain letter still types its text.
constexpr KeyboardMode kDisambiguate{.disambiguate_escape_codes = true};
// Shows which flag wins when both are set: up is "\x1b[A", not the application form "\x1bOA".
constexpr KeyboardMode kDisambiguateAppCursor{.app_cursor = true, .disambiguate_escape_codes = true};
// Adds the shifted character after the base key, separated by a colon: "\x1b[49:33;6u" for
// control-shift-!, where 49 is '1' and 33 is '!'.
constexpr KeyboardMode kDisambiguateAlternates{.disambiguate_escape_codes = true, .report_alternate_keys = true};
// Adds the event after the modifier value, :2 for a repeat and :3 for a release. A press adds
// nothing. The modifier has to be written even when it is 1, as in "\x1b[97;1:3u".
constexpr KeyboardMode kEventTypes{.disambiguate_escape_codes = true, .report_event_types = true};
// Plain letters stop being text and become codes such as "\x1b[97u", and modifier keys pressed
// alone are reported too.
constexpr KeyboardMode kAllKeys{.disambiguate_escape_codes = true, .report_all_keys_as_escape_codes = true};
// Adds the typed text as a third field of code points: shift-a gives "\x1b[97;2;65u". Control
// characters are left out, so enter with the text "\r" is still "\x1b[13u".
constexpr KeyboardMode kAllKeysText{
    .disambiguate_escape_codes = true, .report_all_keys_as_escape_codes = true, .report_associated_text = true};
// Covers text and event types together: a release carries no text even when the keystroke has
// some, so releasing a gives "\x1b[97;1:3u" without a trailing ;97.
constexpr KeyboardMode kAllKeysTextEvents{.disambiguate_escape_codes = true,
                                          .report_event_types = true,
                                          .report_all_keys_as_escape_codes = true,
                                          .report_associated_text = true};
constexpr KeyboardMode kAllFlags{.disambiguate_escape_codes = true,
                                 .report_event_types = true,
                                 .report_alternate_keys = true,
                                 .report_all_keys_as_escape_codes = true,
                                 .report_associated_text = true};
// Flags that change nothing on their own: the legacy encoding stays.
constexpr KeyboardMode kAlternatesAndTextOnly{.report_alternate_keys = true, .report_associated_text = true};

// Leaving out the text differs from passing it: "l" with alt and the text "@" types "@", whereas a
// key without text has to be encoded from its name and modifiers.
Keystroke key(std::string name, Modifiers modifiers = kNone, std::optional<std::string> text = std::nullopt) {
    // The aggregate takes its members as key, text, modifiers, which is not the order of this
    // function's parameters.
    return Keystroke{std::move(name), std::move(text), modifiers};
}

// One row of a table. Rows are filled by position, so a new member must go at the end with a
// default, or every existing row changes meaning.
struct KeyCase {
    const char* name;
    Keystroke keystroke;
    KeyboardMode mode;
    // No value means nothing is sent, which is not equal to an empty string. A NUL byte needs
    // std::string(1, '\0'), since the literal "\0" would convert to an empty string. A "\x" escape
    // swallows each hex digit that follows, so ESC followed by b, d or f is written as two
    // adjacent literals.
    std::optional<std::string> expected;
    // Last and defaulted, so only rows about repeats and releases need to name it.
    KeyEventType event_type = KeyEventType::Press;
};

const KeyCase kLegacyCases[] = {
    {"plain letter types its text", key("a", kNone, "a"), kLegacy, "a"},
    {"layout text wins over the key name", key("q", kNone, "\xc3\xa4"), kLegacy, "\xc3\xa4"},
    {"key name without text", key("/"), kLegacy, "/"},
    {"control-a", key("a", kCtrl, "a"), kLegacy, "\x01"},
    {"control-upper-Z", key("Z", kCtrl), kLegacy, "\x1a"},
    {"control-[ is escape", key("[", kCtrl, "["), kLegacy, "\x1b"},
    {"control-backslash", key("\\", kCtrl), kLegacy, "\x1c"},
    {"control-@ is NUL", key("@", kCtrl), kLegacy, std::string(1, '\0')},
    {"control-2 gives nothing", key("2", kCtrl, "2"), kLegacy, std::nullopt},
    {"control with a long key name", key("insert", kCtrl), kLegacy, std::nullopt},
    {"control-command-a", key("a", Modifiers{.control = true, .platform = true}), kLegacy, std::nullopt},
    {"command-a gives nothing", key("a", kCmd, "a"), kLegacy, std::nullopt},
    {"function-a gives nothing", key("a", kFn, "a"), kLegacy, std::nullopt},
    {"alt-a types its text", key("a", kAlt, "a"), kLegacy, "a"},
    {"up", key("up"), kLegacy, "\x1b[A"},
    {"up with application cursor keys", key("up"), kAppCursor, "\x1bOA"},
    {"shift-up with application cursor keys", key("up", kShift), kAppCursor, "\x1b[A"},
    {"control-up has no parameter", key("up", kCtrl), kLegacy, "\x1b[A"},
    {"down, right, left with application cursor keys", key("down"), kAppCursor, "\x1bOB"},
    {"right with application cursor keys", key("right"), kAppCursor, "\x1bOC"},
    {"left", key("left"), kLegacy, "\x1b[D"},
    {"home with application cursor keys", key("home"), kAppCursor, "\x1bOH"},
    {"end", key("end"), kLegacy, "\x1b[F"},
    {"tab", key("tab"), kLegacy, "\t"},
    {"shift-tab", key("tab", kShift), kLegacy, "\x1b[Z"},
    {"control-shift-tab", key("tab", kCtrlShift), kLegacy, "\t"},
    {"enter", key("enter"), kLegacy, "\r"},
    {"shift-enter", key("enter", kShift), kLegacy, "\n"},
    {"space", key("space", kNone, " "), kLegacy, " "},
    {"escape", key("escape"), kLegacy, "\x1b"},
    {"backspace", key("backspace"), kLegacy, "\x7f"},
    {"delete", key("delete"), kLegacy, "\x1b[3~"},
    {"control-delete ignores the modifier", key("delete", kCtrl), kLegacy, "\x1b[3~"},
    {"pageup", key("pageup"), kLegacy, "\x1b[5~"},
    {"pagedown with shift", key("pagedown", kShift), kLegacy, "\x1b[6~"},
    {"f1", key("f1"), kLegacy, "\x1bOP"},
    {"f2", key("f2"), kLegacy, "\x1bOQ"},
    {"f3", key("f3"), kLegacy, "\x1bOR"},
    {"f4", key("f4"), kLegacy, "\x1bOS"},
    {"f5", key("f5"), kLegacy, "\x1b[15~"},
    {"f6", key("f6"), kLegacy, "\x1b[17~"},
    {"f7", key("f7"), kLegacy, "\x1b[18~"},
    {"f8", key("f8"), kLegacy, "\x1b[19~"},
    {"f9", key("f9"), kLegacy, "\x1b[20~"},
    {"f10", key("f10"), kLegacy, "\x1b[21~"},
    {"f11", key("f11"), kLegacy, "\x1b[23~"},
    {"f12", key("f12"), kLegacy, "\x1b[24~"},
    {"f5 with the function modifier", key("f5", kFn), kLegacy, "\x1b[15~"},
    {"shift-f5 gives nothing", key("f5", kShift), kLegacy, std::nullopt},
    {"f13 has no legacy form", key("f13"), kLegacy, std::nullopt},
    {"lone shift sends nothing", key("shift", kShift), kLegacy, std::nullopt},
    {"a release sends nothing", key("a", kNone, "a"), kLegacy, std::nullopt, KeyEventType::Release},
    {"a repeat types again", key("a", kNone, "a"), kLegacy, "a", KeyEventType::Repeat},
    {"alternate keys and text flags alone keep the legacy encoding", key("a", kCtrl, "a"), kAlternatesAndTextOnly,
     "\x01"},
};

// Option and command editing shortcuts apply in the legacy encoding only.
const KeyCase kEditingCases[] = {
    {"option-left", key("left", kAlt), kLegacy,
     "\x1b"
     "b"},
    {"option-right", key("right", kAlt), kLegacy,
     "\x1b"
     "f"},
    {"option-delete", key("delete", kAlt), kLegacy,
     "\x1b"
     "d"},
    {"option-backspace", key("backspace", kAlt), kLegacy, "\x1b\x7f"},
    {"command-left", key("left", kCmd), kLegacy, "\x01"},
    {"command-home", key("home", kCmd), kLegacy, "\x01"},
    {"command-right", key("right", kCmd), kLegacy, "\x05"},
    {"command-end", key("end", kCmd), kLegacy, "\x05"},
    {"command-delete", key("delete", kCmd), kLegacy, "\x0b"},
    {"command-backspace", key("backspace", kCmd), kLegacy, "\x15"},
    {"option-shift-left is a plain left", key("left", kAltShift), kLegacy, "\x1b[D"},
    {"option-left with application cursor keys", key("left", kAlt), kAppCursor,
     "\x1b"
     "b"},
    {"command-option-left is no shortcut", key("left", kCmdAlt), kLegacy, "\x1b[D"},
    {"command-shift-backspace is no shortcut", key("backspace", kCmdShift), kLegacy, "\x7f"},
    {"option-left under the kitty protocol", key("left", kAlt), kDisambiguate, "\x1b[1;3D"},
    {"option-backspace under the kitty protocol", key("backspace", kAlt), kDisambiguate, "\x1b[127;3u"},
};

// Codes have the form key[:shifted];modifiers[:event];text, then u. Named keys keep their older
// endings, so control-up is "\x1b[1;5A". F3 is "\x1b[13~" because an R ending would look like a
// cursor position report. F13 to F35 count up from 57376, so F35 is 57376 + 22 = 57398, and F36 is
// refused. When option itself produced the text, the key is reported as 0 and alt is dropped:
// option-l typing @ gives "\x1b[0;1;64u".
const KeyCase kKittyCases[] = {
    {"plain letter types its text", key("a", kNone, "a"), kDisambiguate, "a"},
    {"control-a", key("a", kCtrl, "a"), kDisambiguate, "\x1b[97;5u"},
    {"escape", key("escape"), kDisambiguate, "\x1b[27u"},
    {"shift-enter", key("enter", kShift), kDisambiguate, "\x1b[13;2u"},
    {"enter alone", key("enter"), kDisambiguate, "\r"},
    {"shift-tab", key("tab", kShift), kDisambiguate, "\x1b[9;2u"},
    {"shift-backspace", key("backspace", kShift), kDisambiguate, "\x1b[127;2u"},
    {"control-space", key("space", kCtrl, " "), kDisambiguate, "\x1b[32;5u"},
    {"up", key("up"), kDisambiguate, "\x1b[A"},
    {"up with application cursor keys", key("up"), kDisambiguateAppCursor, "\x1b[A"},
    {"control-up", key("up", kCtrl), kDisambiguate, "\x1b[1;5A"},
    {"all modifiers on home", key("home", kAllFour), kDisambiguate, "\x1b[1;16H"},
    {"f1", key("f1"), kDisambiguate, "\x1b[P"},
    {"f3", key("f3"), kDisambiguate, "\x1b[13~"},
    {"shift-f5", key("f5", kShift), kDisambiguate, "\x1b[15;2~"},
    {"insert", key("insert"), kDisambiguate, "\x1b[2~"},
    {"f13", key("f13"), kDisambiguate, "\x1b[57376u"},
    {"f35", key("f35"), kDisambiguate, "\x1b[57398u"},
    {"f36 is no key", key("f36"), kDisambiguate, std::nullopt},
    {"f12", key("f12"), kDisambiguate, "\x1b[24~"},
    {"control-pagedown", key("pagedown", kCtrl), kDisambiguate, "\x1b[6;5~"},
    {"menu", key("menu"), kDisambiguate, "\x1b[57363u"},
    {"pause", key("pause"), kDisambiguate, "\x1b[57362u"},
    {"printscreen", key("printscreen"), kDisambiguate, "\x1b[57361u"},
    {"scrolllock", key("scrolllock"), kDisambiguate, "\x1b[57359u"},
    {"shifted digit types its symbol", key("1", kShift, "!"), kDisambiguate, "!"},
    {"control-shift symbol reports its base key", key("!", kCtrlShift), kDisambiguate, "\x1b[49;6u"},
    {"control-shift symbol with alternate keys", key("!", kCtrlShift), kDisambiguateAlternates, "\x1b[49:33;6u"},
    {"control-shift-A lowers the letter", key("A", kCtrlShift), kDisambiguateAlternates, "\x1b[97:65;6u"},
    {"control-A without shift", key("A", kCtrl), kDisambiguate, "\x1b[97;5u"},
    {"control-shift non-ASCII letter lowers it", key("\xc3\x84", kCtrlShift), kDisambiguateAlternates,
     "\x1b[228:196;6u"},
    {"command-a", key("a", kCmd, "a"), kDisambiguate, "\x1b[97;9u"},
    {"alt-control-x", key("x", kAltCtrl), kDisambiguate, "\x1b[120;7u"},
    {"unmodified key without text", key("a"), kDisambiguate, "a"},
    {"lone shift sends nothing", key("shift", kShift), kDisambiguate, std::nullopt},
    {"lone control sends nothing", key("control", kCtrl), kDisambiguate, std::nullopt},
    {"option-l typing @ types it", key("l", kAlt, "@"), kDisambiguate, "@"},
    {"capslock has no code without all keys", key("capslock"), kDisambiguate, std::nullopt},

    // Report all keys as escape codes, with and without the associated text.
    {"all keys with text", key("a", kNone, "a"), kAllKeysText, "\x1b[97;1;97u"},
    {"all keys without the text flag", key("a", kNone, "a"), kAllKeys, "\x1b[97u"},
    {"all keys shifted letter with text", key("a", kShift, "A"), kAllKeysText, "\x1b[97;2;65u"},
    {"all keys enter with its control text", key("enter", kNone, "\r"), kAllKeysText, "\x1b[13u"},
    {"all keys enter", key("enter"), kAllKeys, "\x1b[13u"},
    {"all keys shift alone", key("shift", kShift), kAllKeysText, "\x1b[57447;2u"},
    {"all keys control alone", key("control", kCtrl), kAllKeys, "\x1b[57448;5u"},
    {"all keys alt alone", key("alt", kAlt), kAllKeys, "\x1b[57449;3u"},
    {"all keys super alone", key("super", kCmd), kAllKeys, "\x1b[57450;9u"},
    {"all keys cmd alone", key("cmd", kCmd), kAllKeys, "\x1b[57450;9u"},
    {"all keys Super alone as the platform names it", key("platform", kCmd), kAllKeys, "\x1b[57450;9u"},
    {"Super alone as the platform names it, disambiguating", key("platform", kCmd), kDisambiguate, std::nullopt},
    {"all keys capslock", key("capslock"), kAllKeys, "\x1b[57358u"},
    {"all keys numlock", key("numlock"), kAllKeys, "\x1b[57360u"},
    {"all keys option-l typing @", key("l", kAlt, "@"), kAllKeys, "\x1b[0u"},
    {"all keys option-l typing @ with text", key("l", kAlt, "@"), kAllKeysText, "\x1b[0;1;64u"},
    {"all keys option-[ typing itself counts as text", key("[", kAlt, "["), kAllKeys, "\x1b[0u"},
    {"all keys unknown key with text", key("dead_acute", kNone, "\xc2\xb4"), kAllKeysText, "\x1b[0;1;180u"},
    {"all keys unknown key without text", key("dead_acute"), kAllKeys, std::nullopt},

    // Event types.
    {"release of a with event types", key("a", kNone, "a"), kAllKeysTextEvents, "\x1b[97;1:3u", KeyEventType::Release},
    {"release of a with every flag", key("a", kNone, "a"), kAllFlags, "\x1b[97;1:3u", KeyEventType::Release},
    {"release of shift reports the modifier gone", key("shift"), kAllKeysTextEvents, "\x1b[57447;1:3u",
     KeyEventType::Release},
    {"repeat of a with event types and text", key("a", kNone, "a"), kAllFlags, "\x1b[97;1:2;97u", KeyEventType::Repeat},
    {"release without event types", key("a", kCtrl, "a"), kDisambiguate, std::nullopt, KeyEventType::Release},
    {"release of up", key("up"), kEventTypes, "\x1b[1;1:3A", KeyEventType::Release},
    {"release of a letter without all keys", key("a", kNone, "a"), kEventTypes, "\x1b[97;1:3u", KeyEventType::Release},
    {"repeat of enter stays legacy", key("enter"), kEventTypes, "\r", KeyEventType::Repeat},
    {"release of enter sends nothing", key("enter"), kEventTypes, std::nullopt, KeyEventType::Release},
    {"press of control-a with event types", key("a", kCtrl, "a"), kEventTypes, "\x1b[97;5u"},
    {"repeat of control-a", key("a", kCtrl, "a"), kEventTypes, "\x1b[97;5:2u", KeyEventType::Repeat},
};

// Takes a span so that tables of different lengths share one loop.
void expect_cases(std::span<const KeyCase> cases) {
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's
        // name tells which one failed. The event type is passed before the mode, the reverse of
        // their order in KeyCase.
        EXPECT_EQ(keystroke_to_input(c.keystroke, c.event_type, c.mode), c.expected) << c.name;
    }
}

TEST(KeyboardEncodingTest, LegacyEncoding) { expect_cases(kLegacyCases); }

// The last two rows turn on the kitty encoding to show that it takes precedence: option-left
// becomes "\x1b[1;3D" instead of ESC b.
TEST(KeyboardEncodingTest, OptionAndCommandEditingShortcuts) { expect_cases(kEditingCases); }

TEST(KeyboardEncodingTest, KittyProtocol) { expect_cases(kKittyCases); }

// The view calls the editing table directly for command- and function-modified keys.
TEST(KeyboardEncodingTest, EditingTableAloneRefusesOtherCombinations) {
    // Rows have no mode or event type because the lookup takes only the keystroke. Adding function
    // or control to a working combination makes it refuse, as does a key without a shortcut or one
    // without modifiers.
    const struct {
        Keystroke keystroke;
        std::optional<std::string> expected;
    } cases[] = {
        {key("left", kCmd), "\x01"},
        {key("backspace", kAlt), "\x1b\x7f"},
        {key("left", Modifiers{.platform = true, .function = true}), std::nullopt},
        {key("left", Modifiers{.alt = true, .function = true}), std::nullopt},
        {key("left", Modifiers{.control = true, .platform = true}), std::nullopt},
        {key("up", kCmd), std::nullopt},
        {key("a", kCmd, "a"), std::nullopt},
        {key("left"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Several rows share the key "left", so the printed key alone does not identify a failing
        // row; the expected value and the modifiers do.
        EXPECT_EQ(modified_special_keystroke_input(c.keystroke), c.expected) << c.keystroke.key;
    }
}

// Every shifted symbol reports the key it is typed with, and the symbol itself as the alternate key.
TEST(KeyboardEncodingTest, ShiftedSymbolsReportTheirBaseKey) {
    // The pairs follow the US layout, where for example shift-2 types @. Other layouts place these
    // symbols elsewhere, but the reported base key stays the one listed here.
    const struct {
        const char* symbol;
        char base;
    } symbols[] = {
        {"!", '1'}, {"\"", '\''}, {"#", '3'}, {"$", '4'}, {"%", '5'},  {"&", '7'}, {"(", '9'},
        {")", '0'}, {"*", '8'},   {"+", '='}, {":", ';'}, {"<", ','},  {">", '.'}, {"?", '/'},
        {"@", '2'}, {"^", '6'},   {"_", '-'}, {"{", '['}, {"|", '\\'}, {"}", ']'}, {"~", '`'},
    };
    for (const auto& s : symbols) {
        // For "?" this builds "\x1b[47:63;6u": 47 is '/', 63 is '?', and 6 is 1 + shift 1 +
        // control 4. The casts make it plain that the decimal code is wanted, not the character.
        const auto expected = "\x1b[" + std::to_string(static_cast<int>(s.base)) + ":" +
                              std::to_string(static_cast<int>(s.symbol[0])) + ";6u";
        // The keystroke has no text, so both codes must come from the symbol used as the key name.
        EXPECT_EQ(keystroke_to_input(key(s.symbol, kCtrlShift), KeyEventType::Press, kDisambiguateAlternates), expected)
            << s.symbol;
    }
    // Characters that are not shifted symbols must give no base: a letter, keys that are
    // themselves bases in the table above, and a character outside ASCII.
    for (const char32_t other : {U'a', U'1', U'[', U'-', U'/', U'\u00e9'}) {
        // The cast is needed because C++20 deletes stream output of char32_t to a narrow stream; a
        // failure prints the code point in decimal.
        EXPECT_EQ(ascii_shifted_symbol_base(other), std::nullopt) << static_cast<std::uint32_t>(other);
    }
}

}  // namespace
}  // namespace terminal_ui::keyboard
