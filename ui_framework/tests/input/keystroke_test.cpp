// Keystroke texts and key-context predicates: parsing, the Linux meaning of `secondary`, display, round trips,
// shifted symbols, and predicate evaluation with match depths.

#include "ui_framework/input/keystroke.hpp"

#include <gtest/gtest.h>

#include "ui_framework/input/key_context.hpp"

namespace ui {
namespace {

// Checks the text forms that key bindings are written in, with tables of input and expected result
// and without a window or application. The keystroke tests parse texts such as "ctrl-shift-p",
// write them back in a canonical and a display form, compare them with key events and derive the
// text a keystroke types. The predicate tests do the same for conditions such as "a && !b", then
// evaluate them over a stack of contexts ordered from the root to the focused node. Parsing a
// canonical form again must give the same result.
TEST(KeystrokeTest, ParsesTextsAndDisplaysThemTheLinuxWay) {
    struct Case {
        std::string text;
        // Decides what the word `secondary` stands for: "secondary-a" becomes ctrl-a with ctrl and
        // ctrl-shift-a with ctrl_shift. Rows without that word do not depend on it.
        SecondaryKey secondary;
        std::string canonical;  // Keystroke::text()
        // The modifier order differs between the two forms: for the f5 row, text() writes shift
        // before super, while the display puts Super before Shift.
        std::string display;
    };
    // Modifier words may come in any order and letter case, and repeating one changes nothing:
    // "Win-Super-x" names the same modifier twice and gives super-x. In "ctrl--" the first dash
    // separates and the second is the key.
    const Case cases[] = {
        {"ctrl-shift-p", SecondaryKey::ctrl, "ctrl-shift-p", "Ctrl+Shift+P"},
        {"shift-ctrl-p", SecondaryKey::ctrl, "ctrl-shift-p", "Ctrl+Shift+P"},
        {"secondary-a", SecondaryKey::ctrl, "ctrl-a", "Ctrl+A"},
        {"secondary-a", SecondaryKey::ctrl_shift, "ctrl-shift-a", "Ctrl+Shift+A"},
        {"secondary-shift-z", SecondaryKey::ctrl, "ctrl-shift-z", "Ctrl+Shift+Z"},
        {"secondary-shift-p", SecondaryKey::ctrl_shift, "ctrl-shift-p", "Ctrl+Shift+P"},
        {"secondary-,", SecondaryKey::ctrl_shift, "ctrl-shift-,", "Ctrl+Shift+,"},
        {"cmd-left", SecondaryKey::ctrl, "super-left", "Super+Left"},
        {"Win-Super-x", SecondaryKey::ctrl, "super-x", "Super+X"},
        {"ctrl-alt-left", SecondaryKey::ctrl, "ctrl-alt-left", "Ctrl+Alt+Left"},
        {"alt-shift-super-ctrl-f5", SecondaryKey::ctrl, "ctrl-alt-shift-super-f5", "Ctrl+Alt+Super+Shift+F5"},
        {"ctrl-P", SecondaryKey::ctrl, "ctrl-shift-p", "Ctrl+Shift+P"},  // an upper-case letter means shift
        {"CTRL-Enter", SecondaryKey::ctrl, "ctrl-enter", "Ctrl+Enter"},
        {"fn-backspace", SecondaryKey::ctrl, "fn-backspace", "Backspace"},  // fn is not shown
        {"ctrl--", SecondaryKey::ctrl, "ctrl--", "Ctrl+-"},
        {"-", SecondaryKey::ctrl, "-", "-"},
        {"escape", SecondaryKey::ctrl, "escape", "Esc"},
        {"pageup", SecondaryKey::ctrl, "pageup", "Page Up"},
        {"space", SecondaryKey::ctrl, "space", "Space"},
        {"shift", SecondaryKey::ctrl, "shift", "Shift"},  // modifier words only name a modifier key
        {"ctrl-shift", SecondaryKey::ctrl, "ctrl-shift", "Ctrl+Shift"},
        {"ctrl-alt", SecondaryKey::ctrl, "alt-ctrl", "Alt+Ctrl"},  // control comes first: it is the key
        {"alt", SecondaryKey::ctrl, "alt", "Alt"},
        {"super", SecondaryKey::ctrl, "super", "Super"},
        {"ctrl-}", SecondaryKey::ctrl, "ctrl-}", "Ctrl+}"},
    };
    for (const Case& c : cases) {
        auto parsed = Keystroke::parse(c.text, c.secondary);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(parsed->text(), c.canonical) << c.text;
        EXPECT_EQ(display_keystroke(*parsed), c.display) << c.text;
        // Parsed without a SecondaryKey, since the canonical text has `secondary` already
        // resolved. The keystrokes themselves are compared, so a difference that the text hides
        // would also show.
        auto again = Keystroke::parse(parsed->text());
        ASSERT_TRUE(again) << parsed->text();
        EXPECT_TRUE(*again == *parsed) << "round trip of " << c.text << " via " << parsed->text();
    }
}

// The refused texts include an unknown modifier, a missing key, two keystrokes in one text and a
// stray blank. A single "-" is a valid key, but "--" is not.
TEST(KeystrokeTest, RefusesTextsThatNameNoSingleKeystroke) {
    const char* refused[] = {"", "foo-k", "ctrl-", "ctrl--x", "a-b", "ctrl-k ctrl-s", "ctrl- k", "--"};
    for (const char* text : refused) {
        EXPECT_FALSE(Keystroke::parse(text)) << '"' << text << '"';
    }
    EXPECT_EQ(display_key_text("foo-k"), "foo-k") << "an unparsable text is shown as written";
    EXPECT_EQ(display_key_text("secondary-shift-t", SecondaryKey::ctrl_shift), "Ctrl+Shift+T");
}

// Some symbols are typed with shift, so a platform may report either the symbol or its base key.
// With ctrl and shift held, both "<" and "," match "ctrl-shift-,". The tolerance ends there: "/"
// does not match a shifted "?", and for letters shift must agree, so "ctrl-p" refuses
// ctrl-shift-p.
TEST(KeystrokeTest, ShiftedSymbolsMatchTheirBaseKeyWithShift) {
    struct Case {
        std::string binding;
        KeyDownEvent event;
        bool matches;
    };
    Modifiers ctrl_shift;
    ctrl_shift.control = ctrl_shift.shift = true;
    Modifiers shift;
    shift.shift = true;
    const Case cases[] = {
        {"ctrl-shift-,", KeyDownEvent{"<", "", ctrl_shift, false}, true},
        {"ctrl-shift-,", KeyDownEvent{",", "", ctrl_shift, false}, true},
        {"ctrl-shift-}", KeyDownEvent{"}", "", ctrl_shift, false}, true},
        {"ctrl-}", KeyDownEvent{"}", "", ctrl_shift, false}, true},  // "}" is typed with shift anyway
        {"?", KeyDownEvent{"?", "?", shift, false}, true},
        {"/", KeyDownEvent{"?", "?", shift, false}, false},
        {"ctrl-shift-p", KeyDownEvent{"p", "", ctrl_shift, false}, true},
        {"ctrl-p", KeyDownEvent{"p", "", ctrl_shift, false}, false},
        {"shift", KeyDownEvent{"shift", "", shift, false}, true},  // a lone modifier's own flag does not count
    };
    for (const Case& c : cases) {
        auto binding = Keystroke::parse(c.binding);
        ASSERT_TRUE(binding) << c.binding;
        EXPECT_EQ(binding->matches(Keystroke::from_event(c.event)), c.matches) << c.binding << " vs " << c.event.key;
    }
}

// Shift picks the other character of the key, as "/" gives "?", while ctrl, alt or super suppress
// the text altogether. Named keys type nothing, except space, which gives a blank with or without
// shift.
TEST(KeystrokeTest, TypedTextFollowsTheModifiers) {
    struct Case {
        std::string keystroke;
        std::string typed;
    };
    const Case cases[] = {
        {"a", "a"},    {"shift-a", "A"}, {"shift-/", "?"}, {"shift-1", "!"}, {"space", " "},       {"ctrl-a", ""},
        {"alt-a", ""}, {"super-a", ""},  {"enter", ""},    {"f5", ""},       {"shift-space", " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typed_text(*Keystroke::parse(c.keystroke)), c.typed) << c.keystroke;
    }
    // Characters beyond ASCII count as printable. Control characters, the delete character 0x7f
    // and an empty string do not.
    EXPECT_TRUE(is_printable_key_char("é"));
    EXPECT_FALSE(is_printable_key_char("\x01"));
    EXPECT_FALSE(is_printable_key_char("\x7f"));
    EXPECT_FALSE(is_printable_key_char("\r"));
    EXPECT_FALSE(is_printable_key_char(""));
}

// Builds the path with the outermost context first, so an index in the result is the depth that
// match_depth reports. An empty text stands for a node that names no context.
std::vector<KeyContext> stack_of(std::initializer_list<const char*> contexts) {
    std::vector<KeyContext> out;
    for (const char* c : contexts) {
        out.emplace_back(c);
    }
    return out;
}

// The normal form has single blanks around operators and keeps parentheses only where they change
// the meaning. && binds tighter than ||, so "a || b && c" needs none while "(a || b) && c" keeps
// its pair. A double negation is kept, not simplified.
TEST(ContextPredicateTest, ParsesAndWritesBackInANormalForm) {
    struct Case {
        std::string text;
        std::string normal;
    };
    const Case cases[] = {
        {"Terminal", "Terminal"},
        {"!ContextMenu && !Cmdk && !Terminal", "!ContextMenu && !Cmdk && !Terminal"},
        {"a || b && c", "a || b && c"},
        {"(a || b) && c", "(a || b) && c"},
        {"!(a || b)", "!(a || b)"},
        {"!!a", "!!a"},
        {"  a&&b  ", "a && b"},
        {"((a))", "a"},
        {"Single_Line-Input2", "Single_Line-Input2"},
    };
    for (const Case& c : cases) {
        auto p = ContextPredicate::parse(c.text);
        ASSERT_TRUE(p) << c.text << ": " << p.error().message();
        EXPECT_EQ(p->to_string(), c.normal) << c.text;
        // Writing back a normal form must leave it unchanged.
        EXPECT_EQ(ContextPredicate::parse(p->to_string())->to_string(), c.normal);
    }
    // A dash is allowed inside an identifier but not at its start. Two identifiers side by side
    // are refused here, although a context's own text may list several.
    const char* refused[] = {"", "a &&", "&& a", "(a", "a)", "a b", "!", "a | b", "-a", "a && (b ||)"};
    for (const char* text : refused) {
        auto p = ContextPredicate::parse(text);
        EXPECT_FALSE(p) << '"' << text << '"';
        // EXPECT_FALSE does not end the test, so this check keeps error() from being called on a
        // text that parsed after all.
        if (!p) {
            EXPECT_NE(p.error().message().find("invalid key context predicate"), std::string::npos);
        }
    }
}

// The depth is the index from which the predicate holds without a break down to the focused node,
// looking at the path one node longer each time. For "!b || c" over a, b, c it holds at a, fails
// at b and holds again at c, which gives 2. With "(a && !b) || c" over a, c, b, the c keeps it
// true when b arrives, so the depth stays 0.
TEST(ContextPredicateTest, EvaluatesOverTheFocusedPathWithMatchDepths) {
    struct Case {
        std::string predicate;
        std::vector<KeyContext> stack;
        // Empty when the predicate fails on the whole path, even if it held further up: "Terminal
        // && !SingleLineInput" is true at "Terminal" but not once the input is added.
        std::optional<std::size_t> depth;
    };
    const Case cases[] = {
        {"SingleLineInput", stack_of({"Workspace", "Dialog", "SingleLineInput"}), 2},
        {"Dialog", stack_of({"Workspace", "Dialog", "SingleLineInput"}), 1},
        {"Terminal", stack_of({"Workspace", "Dialog", "SingleLineInput"}), std::nullopt},
        {"!Terminal", stack_of({"Workspace", "Dialog"}), 0},
        {"!ContextMenu && !Cmdk && !Terminal", stack_of({"Workspace", "Terminal"}), std::nullopt},
        {"!ContextMenu && !Cmdk && !Terminal", stack_of({"Workspace", "Cmdk", "SingleLineInput"}), std::nullopt},
        {"!ContextMenu && !Cmdk && !Terminal", stack_of({"Workspace", "SingleLineInput"}), 0},
        {"Cmdk && SingleLineInput", stack_of({"", "Cmdk", "SingleLineInput"}), 2},
        {"Cmdk || Terminal", stack_of({"", "Cmdk", "SingleLineInput"}), 1},
        {"Terminal && !SingleLineInput", stack_of({"Terminal", "SingleLineInput"}), std::nullopt},
        {"Terminal && !SingleLineInput", stack_of({"Workspace", "Terminal"}), 1},
        {"a", stack_of({"x a y"}), 0},              // a context may name several identifiers
        {"!b || c", stack_of({"a", "b", "c"}), 2},  // false at "b", true again from "c"
        {"(a && !b) || c", stack_of({"a", "c", "b"}), 0},
        {"(a && !b) || c", stack_of({"a", "b", "x", "c", "y"}), 3},
    };
    for (const Case& c : cases) {
        auto p = ContextPredicate::parse(c.predicate);
        ASSERT_TRUE(p) << c.predicate;
        EXPECT_EQ(p->match_depth(c.stack), c.depth) << c.predicate;
        // A depth of 0 is a match too, so the comparison asks whether there is a depth, not
        // whether it is nonzero.
        EXPECT_EQ(p->eval(c.stack), c.depth.has_value()) << c.predicate;
    }
}

}  // namespace
}  // namespace ui
