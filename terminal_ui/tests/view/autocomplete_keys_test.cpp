// Keys on a shown suggestion list, the bytes an acceptance types, and the line the shell will show after them.

#include "terminal_ui/view/autocomplete_keys.hpp"

#include <gtest/gtest.h>

#include "terminal_ui/runtime/autocomplete_payload.hpp"

namespace terminal_ui::view {
namespace {

using SuggestionKind = TerminalAutocompleteSuggestionKind;

// The middle field, the typed text, stays empty, so a keystroke built here traces as text=None.
// Tests that need typed text build the Keystroke themselves.
Keystroke key(std::string name, ui::Modifiers modifiers = {}) {
    return Keystroke{std::move(name), std::nullopt, modifiers};
}
ui::Modifiers ctrl() { return ui::Modifiers{.control = true}; }

// start and end become a half-open range counted in characters, so 4, 6 covers the "ch" of "git
// ch". The verbatim flag isn't set here; a test that needs it sets it on a copy.
TerminalAutocompleteSuggestion suggestion(std::string value, std::size_t start, std::size_t end,
                                          SuggestionKind kind = SuggestionKind::Arg) {
    TerminalAutocompleteSuggestion s;
    // Has to come before the next statement, which moves value away and would leave nothing
    // dependable to copy.
    s.name = value;
    s.value = std::move(value);
    s.replace_range = {start, end};
    s.kind = kind;
    return s;
}

// The last argument is the shell. Without one, the acceptance falls back to its strictest
// escaping.
std::string payload_for(std::string_view line, std::size_t cursor) {
    return runtime::build_autocomplete_payload(line, cursor, std::nullopt, std::nullopt);
}

TEST(AutocompleteKeysTest, KeyActionsWhileTheListIsShown) {
    using A = AutocompleteKeyAction::Kind;
    struct Case {
        Keystroke keystroke;
        AutocompleteKeyAction expected;
    };
    // Shift changes neither the arrows nor Tab, while "p" needs Control to navigate and otherwise
    // passes through like any letter. Enter differs from Escape in that it also passes on to the
    // shell after hiding the list.
    const Case cases[] = {
        {key("up"), {A::Navigate, -1, "up"}},
        {key("down", {.shift = true}), {A::Navigate, +1, "down"}},
        {key("p", ctrl()), {A::Navigate, -1, "ctrl-p"}},
        {key("n", ctrl()), {A::Navigate, +1, "ctrl-n"}},
        {key("p"), {A::Pass, 0, {}}},
        {key("tab"), {A::Accept, 0, "accept"}},
        {key("tab", {.shift = true}), {A::Accept, 0, "accept"}},
        {key("escape"), {A::Dismiss, 0, "escape"}},
        {key("enter"), {A::DismissAndPass, 0, "enter"}},
        {key("x"), {A::Pass, 0, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(autocomplete_key_action(c.keystroke), c.expected) << c.keystroke.key;
}

TEST(AutocompleteKeysTest, NavigationNeverWraps) {
    EXPECT_EQ(navigate_autocomplete(0, 3, +1), 1u);
    EXPECT_EQ(navigate_autocomplete(1, 3, -1), 0u);
    EXPECT_EQ(navigate_autocomplete(2, 3, +1), std::nullopt);  // down on the last entry: hide and pass through
    EXPECT_EQ(navigate_autocomplete(0, 3, -1), std::nullopt);  // up on the first entry recalls history
    EXPECT_EQ(navigate_autocomplete(0, 1, +1), std::nullopt);
    EXPECT_EQ(navigate_autocomplete(0, 0, +1), std::nullopt);
    // Index 7 of 3 entries is first taken as 2, and one step up from there gives 1.
    EXPECT_EQ(navigate_autocomplete(7, 3, -1), 1u);  // a stale index counts as the last entry
}

// The arrows count with or without Shift, but not with Control or Alt. The letters p and n count
// only with Control; Shift may join it, the platform key may not.
TEST(AutocompleteKeysTest, HistoryKeys) {
    EXPECT_TRUE(is_history_key(key("up")));
    EXPECT_TRUE(is_history_key(key("down", {.shift = true})));
    EXPECT_TRUE(is_history_key(key("p", ctrl())));
    EXPECT_TRUE(is_history_key(key("n", {.control = true, .shift = true})));
    EXPECT_FALSE(is_history_key(key("up", ctrl())));
    EXPECT_FALSE(is_history_key(key("up", {.alt = true})));
    EXPECT_FALSE(is_history_key(key("p")));
    EXPECT_FALSE(is_history_key(key("n", {.control = true, .platform = true})));
}

TEST(AutocompleteKeysTest, KeystrokeTrace) {
    // Typed characters never reach the log; chords and named keys do.
    EXPECT_EQ(autocomplete_keystroke_trace(Keystroke{"a", "a", {.shift = true}}),
              "key=char text=Some(hidden) ctrl=false alt=false shift=true platform=false function=false");
    // Two bytes of UTF-8 but one character, so it has to be hidden just like an ASCII letter.
    EXPECT_EQ(autocomplete_keystroke_trace(Keystroke{"\xC3\xBC", "\xC3\xBC", {}}),
              "key=char text=Some(hidden) ctrl=false alt=false shift=false platform=false function=false");
    EXPECT_EQ(autocomplete_keystroke_trace(key("p", ctrl())),
              "key=p text=None ctrl=true alt=false shift=false platform=false function=false");
    // A named key keeps its name in the trace even though it types a character; only its text is
    // hidden.
    EXPECT_EQ(autocomplete_keystroke_trace(Keystroke{"space", " ", {}}),
              "key=space text=Some(hidden) ctrl=false alt=false shift=false platform=false function=false");
    EXPECT_EQ(autocomplete_keystroke_trace(key("tab", ctrl())),
              "key=tab text=None ctrl=true alt=false shift=false platform=false function=false");
}

// The bytes come in a fixed order: cursor-right up to the end of the range, one DEL for each
// character after the prefix shared with the suggestion, then the rest of the suggestion. For "git
// chout" with the cursor at 6 and the range 4 to 9, that is three moves, three DELs for "out", and
// "eckout " after the kept "ch". An empty result means nothing is typed.
TEST(AutocompleteKeysTest, AcceptanceBytes) {
    const std::string right = "\x1b[C";
    struct Case {
        const char* name;
        std::string line;
        // Counted in characters: "cd \xC3\xBC" is five bytes long, but its end is cursor 4.
        std::size_t cursor;
        TerminalAutocompleteSuggestion chosen;
        std::string expected;
    };
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x7f" directly before "eckout" or "checkout" would swallow the letters too. The prefix
    // comparison is case-sensitive, so "CH" shares nothing with "checkout " and both characters
    // are deleted.
    const Case cases[] = {
        {"only the missing characters", "git ch", 6, suggestion("checkout ", 4, 6, SuggestionKind::Subcommand),
         "eckout "},
        {"cursor inside the word moves to its end first", "git chout", 6, suggestion("checkout ", 4, 9),
         right + right + right + "\x7f\x7f\x7f" + "eckout "},
        {"a case-only match is retyped whole", "git CH", 6, suggestion("checkout ", 4, 6),
         "\x7f\x7f"
         "checkout "},
        {"an empty range inserts", "git ", 4, suggestion("status ", 4, 4), "status "},
        {"characters, not bytes", "cd \xC3\xBC", 4,
         suggestion("\xC3\xBC"
                    "ber/",
                    3, 4, SuggestionKind::Folder),
         "ber/"},
        {"folder names are escaped, a trailing space kept", "cd my", 5,
         suggestion("my dir/ ", 3, 5, SuggestionKind::Folder), "\\ dir/ "},
        {"file escape after the deletions", "ls ab", 5, suggestion("a(1).txt ", 3, 5, SuggestionKind::File),
         "\x7f"
         "\\(1\\).txt "},
        {"range past the line", "ls", 2, suggestion("ls ", 0, 9), ""},
        {"start after end", "ls", 2, suggestion("ls ", 2, 1), ""},
        {"cursor outside the range", "git ch", 6, suggestion("x", 0, 3), ""},
        {"control characters are refused", "git ch", 6, suggestion("checkout\x1b[2J ", 4, 6), ""},
        {"DEL is refused", "git ch", 6, suggestion("ch\x7f", 4, 6), ""},
        {"C1 controls are refused", "git ch", 6, suggestion("ch\xC2\x9B", 4, 6), ""},
        {"a line feed is refused", "git ch", 6, suggestion("checkout\n", 4, 6), ""},
    };
    for (const auto& c : cases) {
        // Built from the same line and cursor as the payload, since a payload for another line
        // yields no bytes.
        const TerminalInputSnapshot snapshot{c.line, c.cursor};
        EXPECT_EQ(autocomplete_acceptance_bytes(payload_for(c.line, c.cursor), snapshot, c.chosen), c.expected)
            << c.name;
    }
}

// A branch, process or file name is whatever the machine holds: it is typed escaped for the shell of the payload,
// so that a name like "$(touch /tmp/x)" is text on the line. Only the completion files' own words go in as they are.
TEST(AutocompleteKeysTest, WhatTheMachineSuppliedIsEscapedForTheShell) {
    // Left unescaped, a shell would run this as a command substitution, with ${IFS} expanding to
    // the separator between touch and its argument. The only literal space is the trailing one,
    // which has to come out bare.
    const std::string branch = "$(touch${IFS}/tmp/pwned) ";
    struct Case {
        const char* name;
        std::optional<std::string> shell;
        std::string line;
        TerminalAutocompleteSuggestion chosen;
        // Lets an option's text through unescaped, but has no effect on a file name, which is
        // escaped either way.
        bool verbatim;
        std::string expected;
    };
    // Escaping applies only to the part still to be typed. With "fe" on the line and the range 13
    // to 15, "feature/$(x) " leaves "ature/$(x) ", and just the $ and the parentheses gain a
    // backslash. The shell may be given as a bare name or as a path.
    const Case cases[] = {
        {"a generator's value for bash", "bash", "git checkout ", suggestion(branch, 13, 13), false,
         "\\$\\(touch\\$\\{IFS\\}/tmp/pwned\\) "},
        {"the same for fish", "fish", "git checkout ", suggestion(branch, 13, 13), false,
         "\\$\\(touch\\$\\{IFS\\}/tmp/pwned\\) "},
        {"zsh escapes a leading =", "/bin/zsh", "kill ", suggestion("=cmd ", 5, 5), false, "\\=cmd "},
        {"fish leaves ! and ` alone", "fish", "kill ", suggestion("a!`b ", 5, 5), false, "a!`b "},
        {"bash escapes them", "bash", "kill ", suggestion("a!`b ", 5, 5), false, "a\\!\\`b "},
        {"what was typed stays as typed", "bash", "git checkout fe", suggestion("feature/$(x) ", 13, 15), false,
         "ature/\\$\\(x\\) "},
        {"a command name from the search path", "bash", "a", suggestion("a&b ", 0, 1, SuggestionKind::Command), false,
         "\\&b "},
        {"a completion file's own word goes in as written", "bash", "git log ",
         suggestion("--format='%h' ", 8, 8, SuggestionKind::Option), true, "--format='%h' "},
        {"a verbatim file name is still escaped", "bash", "ls ", suggestion("a b ", 3, 3, SuggestionKind::File), true,
         "a\\ b "},
        {"no shell known: the strictest rules", std::nullopt, "kill ", suggestion("=x ", 5, 5), false, "\\=x "},
    };
    for (const auto& c : cases) {
        // The table is const, so the flag is set on a copy.
        auto chosen = c.chosen;
        chosen.verbatim = c.verbatim;
        // The byte length serves as the character cursor here because every line in this table is
        // ASCII.
        const TerminalInputSnapshot snapshot{c.line, c.line.size()};
        const auto payload = runtime::build_autocomplete_payload(c.line, c.line.size(), std::nullopt, c.shell);
        EXPECT_EQ(autocomplete_acceptance_bytes(payload, snapshot, chosen), c.expected) << c.name;
    }
}

// A missing payload, one built for "git c" and a string that is no payload each give no bytes. The
// last check uses the same snapshot and suggestion with the matching payload, which shows that the
// payload alone made the difference.
TEST(AutocompleteKeysTest, AcceptanceNeedsThePayloadOfThisLine) {
    const TerminalInputSnapshot snapshot{"git ch", 6};
    const auto chosen = suggestion("checkout ", 4, 6);
    EXPECT_EQ(autocomplete_acceptance_bytes(std::nullopt, snapshot, chosen), "");
    EXPECT_EQ(autocomplete_acceptance_bytes(payload_for("git c", 5), snapshot, chosen), "");
    EXPECT_EQ(autocomplete_acceptance_bytes("%%%", snapshot, chosen), "");
    EXPECT_EQ(autocomplete_acceptance_bytes(payload_for("git ch", 6), snapshot, chosen), "eckout ");
}

// Replays the bytes on the old line: cursor-right moves, DEL removes the character before the
// cursor, and printable text is inserted. "git chout" at 6 moves to 9, shrinks to "git ch" at 6,
// then grows by seven characters to end at 13. Any byte sequence outside these gives no prediction
// rather than a partial one.
TEST(AutocompleteKeysTest, PredictsTheLineAfterTheBytes) {
    struct Case {
        TerminalInputSnapshot before;
        std::string bytes;
        std::optional<TerminalInputSnapshot> expected;
    };
    const Case cases[] = {
        {{"git ch", 6}, "eckout ", TerminalInputSnapshot{"git checkout ", 13}},
        {{"git chout", 6},
         "\x1b[C\x1b[C\x1b[C\x7f\x7f\x7f"
         "eckout ",
         TerminalInputSnapshot{"git checkout ", 13}},
        {{"ab", 2}, "\x1b[C\x1b[Cc", TerminalInputSnapshot{"abc", 3}},  // cursor-right stops at the end
        {{"cd \xC3\xBC", 4},
         "ber/",
         TerminalInputSnapshot{"cd \xC3\xBC"
                               "ber/",
                               8}},
        {{"ab", 9}, "c", TerminalInputSnapshot{"abc", 3}},  // a cursor past the end counts as the end
        {{"", 0}, "\x7f", std::nullopt},                    // DEL at the start
        {{"ab", 2}, "\x1b[D", std::nullopt},                // only cursor-right is understood
        {{"ab", 2}, "\x1b[", std::nullopt},
        {{"ab", 2}, "\t", std::nullopt},
        {{"ab", 2}, "\xC2\x85", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(predict_accepted_line(c.before, c.bytes), c.expected) << c.before.text << " + " << c.bytes;
    }
}

TEST(AutocompleteKeysTest, ShellEscapeOfPaths) {
    EXPECT_EQ(shell_escape_word("a b", ShellQuoting::Bash), "a\\ b");
    EXPECT_EQ(shell_escape_word("x ", ShellQuoting::Bash), "x ");
    // Only the very last space stays bare, as the end of the word; the one before it belongs to
    // the name and is escaped.
    EXPECT_EQ(shell_escape_word("x  ", ShellQuoting::Bash), "x\\  ");
    EXPECT_EQ(shell_escape_word("\t\"`!#$&'()*;<>?[\\]{|}~", ShellQuoting::Bash),
              "\\\t\\\"\\`\\!\\#\\$\\&\\'\\(\\)\\*\\;\\<\\>\\?\\[\\\\\\]\\{\\|\\}\\~");
    // None of these needs a backslash in bash, not even "=", and the bytes of a multi-byte
    // character pass through unchanged.
    EXPECT_EQ(shell_escape_word("\xC3\xBC-_.,:@%+=/", ShellQuoting::Bash), "\xC3\xBC-_.,:@%+=/");
}

TEST(AutocompleteKeysTest, AcceptanceNumbersSkipZero) {
    EXPECT_EQ(next_acceptance_number(0), 1u);
    EXPECT_EQ(next_acceptance_number(41), 42u);
    // Adding one to the largest value wraps to 0, which is skipped, so the count resumes at 1.
    EXPECT_EQ(next_acceptance_number(UINT64_MAX), 1u);
}

}  // namespace
}  // namespace terminal_ui::view
