#include "terminal_ui/keyboard/keyboard_encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::keyboard {
namespace {

using runtime::KeyboardMode;

constexpr Modifiers none{};
constexpr Modifiers ctrl{.control = true};
constexpr Modifiers alt{.alt = true};
constexpr Modifiers shift{.shift = true};
constexpr Modifiers cmd{.platform = true};
constexpr Modifiers fn{.function = true};
constexpr Modifiers ctrl_shift{.control = true, .shift = true};
constexpr Modifiers alt_shift{.alt = true, .shift = true};
constexpr Modifiers alt_ctrl{.control = true, .alt = true};
constexpr Modifiers cmd_shift{.shift = true, .platform = true};
constexpr Modifiers cmd_alt{.alt = true, .platform = true};
constexpr Modifiers all_four{.control = true, .alt = true, .shift = true, .platform = true};

constexpr KeyboardMode legacy{};
constexpr KeyboardMode app_cursor{.app_cursor = true};
constexpr KeyboardMode disambiguate{.disambiguate_escape_codes = true};
constexpr KeyboardMode disambiguate_app_cursor{.app_cursor = true, .disambiguate_escape_codes = true};
constexpr KeyboardMode disambiguate_alternates{.disambiguate_escape_codes = true, .report_alternate_keys = true};
constexpr KeyboardMode event_types{.disambiguate_escape_codes = true, .report_event_types = true};
constexpr KeyboardMode all_keys{.disambiguate_escape_codes = true, .report_all_keys_as_escape_codes = true};
constexpr KeyboardMode all_keys_text{
    .disambiguate_escape_codes = true, .report_all_keys_as_escape_codes = true, .report_associated_text = true};
constexpr KeyboardMode all_keys_text_events{.disambiguate_escape_codes = true,
                                            .report_event_types = true,
                                            .report_all_keys_as_escape_codes = true,
                                            .report_associated_text = true};
constexpr KeyboardMode all_flags{.disambiguate_escape_codes = true,
                                 .report_event_types = true,
                                 .report_alternate_keys = true,
                                 .report_all_keys_as_escape_codes = true,
                                 .report_associated_text = true};
// Flags that change nothing on their own: the legacy encoding stays.
constexpr KeyboardMode alternates_and_text_only{.report_alternate_keys = true, .report_associated_text = true};

Keystroke key(std::string name, Modifiers modifiers = none, std::optional<std::string> text = std::nullopt) {
    return Keystroke{std::move(name), std::move(text), modifiers};
}

struct KeyCase {
    const char* name;
    Keystroke keystroke;
    KeyboardMode mode;
    std::optional<std::string> expected;
    KeyEventType event_type = KeyEventType::Press;
};

const KeyCase legacy_cases[] = {
    {"plain letter types its text", key("a", none, "a"), legacy, "a"},
    {"layout text wins over the key name", key("q", none, "\xc3\xa4"), legacy, "\xc3\xa4"},
    {"key name without text", key("/"), legacy, "/"},
    {"control-a", key("a", ctrl, "a"), legacy, "\x01"},
    {"control-upper-Z", key("Z", ctrl), legacy, "\x1a"},
    {"control-[ is escape", key("[", ctrl, "["), legacy, "\x1b"},
    {"control-backslash", key("\\", ctrl), legacy, "\x1c"},
    {"control-@ is NUL", key("@", ctrl), legacy, std::string(1, '\0')},
    {"control-2 gives nothing", key("2", ctrl, "2"), legacy, std::nullopt},
    {"control with a long key name", key("insert", ctrl), legacy, std::nullopt},
    {"control-command-a", key("a", Modifiers{.control = true, .platform = true}), legacy, std::nullopt},
    {"command-a gives nothing", key("a", cmd, "a"), legacy, std::nullopt},
    {"function-a gives nothing", key("a", fn, "a"), legacy, std::nullopt},
    {"alt-a types its text", key("a", alt, "a"), legacy, "a"},
    {"up", key("up"), legacy, "\x1b[A"},
    {"up with application cursor keys", key("up"), app_cursor, "\x1bOA"},
    {"shift-up with application cursor keys", key("up", shift), app_cursor, "\x1b[A"},
    {"control-up has no parameter", key("up", ctrl), legacy, "\x1b[A"},
    {"down, right, left with application cursor keys", key("down"), app_cursor, "\x1bOB"},
    {"right with application cursor keys", key("right"), app_cursor, "\x1bOC"},
    {"left", key("left"), legacy, "\x1b[D"},
    {"home with application cursor keys", key("home"), app_cursor, "\x1bOH"},
    {"end", key("end"), legacy, "\x1b[F"},
    {"tab", key("tab"), legacy, "\t"},
    {"shift-tab", key("tab", shift), legacy, "\x1b[Z"},
    {"control-shift-tab", key("tab", ctrl_shift), legacy, "\t"},
    {"enter", key("enter"), legacy, "\r"},
    {"shift-enter", key("enter", shift), legacy, "\n"},
    {"space", key("space", none, " "), legacy, " "},
    {"escape", key("escape"), legacy, "\x1b"},
    {"backspace", key("backspace"), legacy, "\x7f"},
    {"delete", key("delete"), legacy, "\x1b[3~"},
    {"control-delete ignores the modifier", key("delete", ctrl), legacy, "\x1b[3~"},
    {"pageup", key("pageup"), legacy, "\x1b[5~"},
    {"pagedown with shift", key("pagedown", shift), legacy, "\x1b[6~"},
    {"f1", key("f1"), legacy, "\x1bOP"},
    {"f2", key("f2"), legacy, "\x1bOQ"},
    {"f3", key("f3"), legacy, "\x1bOR"},
    {"f4", key("f4"), legacy, "\x1bOS"},
    {"f5", key("f5"), legacy, "\x1b[15~"},
    {"f6", key("f6"), legacy, "\x1b[17~"},
    {"f7", key("f7"), legacy, "\x1b[18~"},
    {"f8", key("f8"), legacy, "\x1b[19~"},
    {"f9", key("f9"), legacy, "\x1b[20~"},
    {"f10", key("f10"), legacy, "\x1b[21~"},
    {"f11", key("f11"), legacy, "\x1b[23~"},
    {"f12", key("f12"), legacy, "\x1b[24~"},
    {"f5 with the function modifier", key("f5", fn), legacy, "\x1b[15~"},
    {"shift-f5 gives nothing", key("f5", shift), legacy, std::nullopt},
    {"f13 has no legacy form", key("f13"), legacy, std::nullopt},
    {"lone shift sends nothing", key("shift", shift), legacy, std::nullopt},
    {"a release sends nothing", key("a", none, "a"), legacy, std::nullopt, KeyEventType::Release},
    {"a repeat types again", key("a", none, "a"), legacy, "a", KeyEventType::Repeat},
    {"alternate keys and text flags alone keep the legacy encoding", key("a", ctrl, "a"), alternates_and_text_only,
     "\x01"},
};

// Option and command editing shortcuts apply in the legacy encoding only.
const KeyCase editing_cases[] = {
    {"option-left", key("left", alt), legacy,
     "\x1b"
     "b"},
    {"option-right", key("right", alt), legacy,
     "\x1b"
     "f"},
    {"option-delete", key("delete", alt), legacy,
     "\x1b"
     "d"},
    {"option-backspace", key("backspace", alt), legacy, "\x1b\x7f"},
    {"command-left", key("left", cmd), legacy, "\x01"},
    {"command-home", key("home", cmd), legacy, "\x01"},
    {"command-right", key("right", cmd), legacy, "\x05"},
    {"command-end", key("end", cmd), legacy, "\x05"},
    {"command-delete", key("delete", cmd), legacy, "\x0b"},
    {"command-backspace", key("backspace", cmd), legacy, "\x15"},
    {"option-shift-left is a plain left", key("left", alt_shift), legacy, "\x1b[D"},
    {"option-left with application cursor keys", key("left", alt), app_cursor,
     "\x1b"
     "b"},
    {"command-option-left is no shortcut", key("left", cmd_alt), legacy, "\x1b[D"},
    {"command-shift-backspace is no shortcut", key("backspace", cmd_shift), legacy, "\x7f"},
    {"option-left under the kitty protocol", key("left", alt), disambiguate, "\x1b[1;3D"},
    {"option-backspace under the kitty protocol", key("backspace", alt), disambiguate, "\x1b[127;3u"},
};

const KeyCase kitty_cases[] = {
    {"plain letter types its text", key("a", none, "a"), disambiguate, "a"},
    {"control-a", key("a", ctrl, "a"), disambiguate, "\x1b[97;5u"},
    {"escape", key("escape"), disambiguate, "\x1b[27u"},
    {"shift-enter", key("enter", shift), disambiguate, "\x1b[13;2u"},
    {"enter alone", key("enter"), disambiguate, "\r"},
    {"shift-tab", key("tab", shift), disambiguate, "\x1b[9;2u"},
    {"shift-backspace", key("backspace", shift), disambiguate, "\x1b[127;2u"},
    {"control-space", key("space", ctrl, " "), disambiguate, "\x1b[32;5u"},
    {"up", key("up"), disambiguate, "\x1b[A"},
    {"up with application cursor keys", key("up"), disambiguate_app_cursor, "\x1b[A"},
    {"control-up", key("up", ctrl), disambiguate, "\x1b[1;5A"},
    {"all modifiers on home", key("home", all_four), disambiguate, "\x1b[1;16H"},
    {"f1", key("f1"), disambiguate, "\x1b[P"},
    {"f3", key("f3"), disambiguate, "\x1b[13~"},
    {"shift-f5", key("f5", shift), disambiguate, "\x1b[15;2~"},
    {"insert", key("insert"), disambiguate, "\x1b[2~"},
    {"f13", key("f13"), disambiguate, "\x1b[57376u"},
    {"f35", key("f35"), disambiguate, "\x1b[57398u"},
    {"f36 is no key", key("f36"), disambiguate, std::nullopt},
    {"f12", key("f12"), disambiguate, "\x1b[24~"},
    {"control-pagedown", key("pagedown", ctrl), disambiguate, "\x1b[6;5~"},
    {"menu", key("menu"), disambiguate, "\x1b[57363u"},
    {"pause", key("pause"), disambiguate, "\x1b[57362u"},
    {"printscreen", key("printscreen"), disambiguate, "\x1b[57361u"},
    {"scrolllock", key("scrolllock"), disambiguate, "\x1b[57359u"},
    {"shifted digit types its symbol", key("1", shift, "!"), disambiguate, "!"},
    {"control-shift symbol reports its base key", key("!", ctrl_shift), disambiguate, "\x1b[49;6u"},
    {"control-shift symbol with alternate keys", key("!", ctrl_shift), disambiguate_alternates, "\x1b[49:33;6u"},
    {"control-shift-A lowers the letter", key("A", ctrl_shift), disambiguate_alternates, "\x1b[97:65;6u"},
    {"control-A without shift", key("A", ctrl), disambiguate, "\x1b[97;5u"},
    {"control-shift non-ASCII letter lowers it", key("\xc3\x84", ctrl_shift), disambiguate_alternates,
     "\x1b[228:196;6u"},
    {"command-a", key("a", cmd, "a"), disambiguate, "\x1b[97;9u"},
    {"alt-control-x", key("x", alt_ctrl), disambiguate, "\x1b[120;7u"},
    {"unmodified key without text", key("a"), disambiguate, "a"},
    {"lone shift sends nothing", key("shift", shift), disambiguate, std::nullopt},
    {"lone control sends nothing", key("control", ctrl), disambiguate, std::nullopt},
    {"option-l typing @ types it", key("l", alt, "@"), disambiguate, "@"},
    {"capslock has no code without all keys", key("capslock"), disambiguate, std::nullopt},

    // Report all keys as escape codes, with and without the associated text.
    {"all keys with text", key("a", none, "a"), all_keys_text, "\x1b[97;1;97u"},
    {"all keys without the text flag", key("a", none, "a"), all_keys, "\x1b[97u"},
    {"all keys shifted letter with text", key("a", shift, "A"), all_keys_text, "\x1b[97;2;65u"},
    {"all keys enter with its control text", key("enter", none, "\r"), all_keys_text, "\x1b[13u"},
    {"all keys enter", key("enter"), all_keys, "\x1b[13u"},
    {"all keys shift alone", key("shift", shift), all_keys_text, "\x1b[57447;2u"},
    {"all keys control alone", key("control", ctrl), all_keys, "\x1b[57448;5u"},
    {"all keys alt alone", key("alt", alt), all_keys, "\x1b[57449;3u"},
    {"all keys super alone", key("super", cmd), all_keys, "\x1b[57450;9u"},
    {"all keys cmd alone", key("cmd", cmd), all_keys, "\x1b[57450;9u"},
    {"all keys capslock", key("capslock"), all_keys, "\x1b[57358u"},
    {"all keys numlock", key("numlock"), all_keys, "\x1b[57360u"},
    {"all keys option-l typing @", key("l", alt, "@"), all_keys, "\x1b[0u"},
    {"all keys option-l typing @ with text", key("l", alt, "@"), all_keys_text, "\x1b[0;1;64u"},
    {"all keys option-[ typing itself counts as text", key("[", alt, "["), all_keys, "\x1b[0u"},
    {"all keys unknown key with text", key("dead_acute", none, "\xc2\xb4"), all_keys_text, "\x1b[0;1;180u"},
    {"all keys unknown key without text", key("dead_acute"), all_keys, std::nullopt},

    // Event types.
    {"release of a with event types", key("a", none, "a"), all_keys_text_events, "\x1b[97;1:3u", KeyEventType::Release},
    {"release of a with every flag", key("a", none, "a"), all_flags, "\x1b[97;1:3u", KeyEventType::Release},
    {"release of shift reports the modifier gone", key("shift"), all_keys_text_events, "\x1b[57447;1:3u",
     KeyEventType::Release},
    {"repeat of a with event types and text", key("a", none, "a"), all_flags, "\x1b[97;1:2;97u", KeyEventType::Repeat},
    {"release without event types", key("a", ctrl, "a"), disambiguate, std::nullopt, KeyEventType::Release},
    {"release of up", key("up"), event_types, "\x1b[1;1:3A", KeyEventType::Release},
    {"release of a letter without all keys", key("a", none, "a"), event_types, "\x1b[97;1:3u", KeyEventType::Release},
    {"repeat of enter stays legacy", key("enter"), event_types, "\r", KeyEventType::Repeat},
    {"release of enter sends nothing", key("enter"), event_types, std::nullopt, KeyEventType::Release},
    {"press of control-a with event types", key("a", ctrl, "a"), event_types, "\x1b[97;5u"},
    {"repeat of control-a", key("a", ctrl, "a"), event_types, "\x1b[97;5:2u", KeyEventType::Repeat},
};

void expect_cases(std::span<const KeyCase> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(keystroke_to_input(c.keystroke, c.event_type, c.mode), c.expected) << c.name;
    }
}

TEST(KeyboardEncodingTest, LegacyEncoding) { expect_cases(legacy_cases); }

TEST(KeyboardEncodingTest, OptionAndCommandEditingShortcuts) { expect_cases(editing_cases); }

TEST(KeyboardEncodingTest, KittyProtocol) { expect_cases(kitty_cases); }

// The view calls the editing table directly for command- and function-modified keys.
TEST(KeyboardEncodingTest, EditingTableAloneRefusesOtherCombinations) {
    const struct {
        Keystroke keystroke;
        std::optional<std::string> expected;
    } cases[] = {
        {key("left", cmd), "\x01"},
        {key("backspace", alt), "\x1b\x7f"},
        {key("left", Modifiers{.platform = true, .function = true}), std::nullopt},
        {key("left", Modifiers{.alt = true, .function = true}), std::nullopt},
        {key("left", Modifiers{.control = true, .platform = true}), std::nullopt},
        {key("up", cmd), std::nullopt},
        {key("a", cmd, "a"), std::nullopt},
        {key("left"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modified_special_keystroke_input(c.keystroke), c.expected) << c.keystroke.key;
    }
}

// Every shifted symbol reports the key it is typed with, and the symbol itself as the alternate key.
TEST(KeyboardEncodingTest, ShiftedSymbolsReportTheirBaseKey) {
    const struct {
        const char* symbol;
        char base;
    } symbols[] = {
        {"!", '1'}, {"\"", '\''}, {"#", '3'}, {"$", '4'}, {"%", '5'},  {"&", '7'}, {"(", '9'},
        {")", '0'}, {"*", '8'},   {"+", '='}, {":", ';'}, {"<", ','},  {">", '.'}, {"?", '/'},
        {"@", '2'}, {"^", '6'},   {"_", '-'}, {"{", '['}, {"|", '\\'}, {"}", ']'}, {"~", '`'},
    };
    for (const auto& s : symbols) {
        const auto expected = "\x1b[" + std::to_string(static_cast<int>(s.base)) + ":" +
                              std::to_string(static_cast<int>(s.symbol[0])) + ";6u";
        EXPECT_EQ(keystroke_to_input(key(s.symbol, ctrl_shift), KeyEventType::Press, disambiguate_alternates), expected)
            << s.symbol;
    }
    for (const char32_t other : {U'a', U'1', U'[', U'-', U'/', U'\u00e9'}) {
        EXPECT_EQ(ascii_shifted_symbol_base(other), std::nullopt) << static_cast<std::uint32_t>(other);
    }
}

}  // namespace
}  // namespace terminal_ui::keyboard
