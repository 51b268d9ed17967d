/*
 * Pins how AppSettings is read from JSON, written back and normalised, with no application or
 * database involved. Reading is strict about the type of a known field, ignores unknown keys and
 * takes absent fields from the defaults. It does not tidy values: that is left to normalize(), and
 * the scrollback limit to scrollback_lines(). The tables give each expected document as a change
 * to a default one, so a comparison also catches a field that should have stayed as it was.
 */
#include "quorvane/services/app_settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "quorvane/services/vault/payloads.hpp"

namespace quorvane::services::app_settings {
namespace {

namespace json = quorvane_core::json;

// Bad test text is recorded as a failure and replaced by a default JsonValue, so an empty result
// is not dereferenced. EXPECT is used because a fatal ASSERT cannot return from a function that
// has a return value.
JsonValue parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JsonValue();
}

// The number fields differ in what they take. A font size may be written as 12 or 13.5. The
// scrollback must be an integer from 0 up to the largest 64-bit value, so -1 and 2000.5 fail, and
// so do 2000.0 and 2e3, which are whole numbers but parse as floating point.
TEST(AppSettingsReadingTest, Documents) {
    struct Case {
        std::string text;
        // The document expected: the defaults changed by `expect`; none when the read must fail.
        std::optional<std::function<void(AppSettings&)>> expect;
    };
    // For documents that must read as the plain defaults. This is not the same as std::nullopt,
    // which demands that the read fail.
    const auto same = [](AppSettings&) {};
    // Keys are matched by exact case. "Theme" is therefore an unknown key and its null is ignored,
    // while a null under "theme" fails the whole read. The same holds one level down: "scroll" is
    // skipped inside "terminal", but a null "shellPath" is an error.
    const std::vector<Case> cases = {
        {"{}", same},
        {R"({"colour": "blue", "Theme": null, "terminal": {"scroll": -1}})", same},
        {R"({"theme": {}})", same},
        {R"({"theme": null})", std::nullopt},
        {R"({"theme": {"mode": null}})", std::nullopt},
        {R"({"theme": {"mode": "Fixed"}})", std::nullopt},
        {R"({"theme": {"mode": {"fixed": null}}})", [](AppSettings& s) { s.theme.mode = ThemeMode::Fixed; }},
        {R"({"theme": {"mode": {"fixed": 1}}})", std::nullopt},
        {R"({"theme": {"mode": {"fixed": null, "system": null}}})", std::nullopt},
        {R"({"theme": {"mode": "fixed", "fixedThemeName": "Nord Dark"}})",
         [](AppSettings& s) {
             // An enum value is either the bare word, as here, or an object with that word as its
             // single key and null as the value. "Fixed" with a capital, a value of 1, or a second
             // key beside the first makes the read fail.
             s.theme.mode = ThemeMode::Fixed;
             s.theme.fixed_theme_name = "Nord Dark";
         }},
        {R"({"theme": {"lightThemeName": 7}})", std::nullopt},
        {R"({"terminal": {"fontSize": 12}})", [](AppSettings& s) { s.terminal.font_size = 12.0f; }},
        {R"({"terminal": {"fontSize": 13.5}})", [](AppSettings& s) { s.terminal.font_size = 13.5f; }},
        {R"({"terminal": {"fontSize": "14"}})", std::nullopt},
        {R"({"terminal": {"scrollbackHistory": 123456}})",
         [](AppSettings& s) { s.terminal.scrollback_history = 123456; }},
        {R"({"terminal": {"scrollbackHistory": 18446744073709551615}})",
         [](AppSettings& s) { s.terminal.scrollback_history = std::numeric_limits<std::uint64_t>::max(); }},
        {R"({"terminal": {"scrollbackHistory": -1}})", std::nullopt},
        {R"({"terminal": {"scrollbackHistory": 2000.5}})", std::nullopt},
        {R"({"terminal": {"scrollbackHistory": 2000.0}})", std::nullopt},
        {R"({"terminal": {"scrollbackHistory": 2e3}})", std::nullopt},
        {R"({"terminal": {"shellPath": null}})", std::nullopt},
        {R"({"appearance": {"usePointerCursor": 1}})", std::nullopt},
        {R"({"appearance": {"appFontSize": "large", "useRoundedSelection": false}})",
         [](AppSettings& s) {
             // Flags are not converted from numbers: 1 for usePointerCursor fails in the row
             // above, and only true or false is taken.
             s.appearance.app_font_size = AppFontSizePreset::Large;
             s.appearance.use_rounded_selection = false;
         }},
        {R"({"hosts": {"sortMode": "alphabeticalDesc"}, "snippets": {"sortMode": {"oldToNew": null}}})",
         [](AppSettings& s) {
             // Both enum spellings work for sort modes too. The direction is part of the word, so
             // plain "alphabetical" in the next row is refused.
             s.hosts.sort_mode = SortMode::AlphabeticalDesc;
             s.snippets.sort_mode = SortMode::OldToNew;
         }},
        {R"({"keychain": {"sortMode": "alphabetical"}})", std::nullopt},
        {R"({"keyboard": {"bindings": [{"commandId": "app.tab.close", "keys": ["secondary-w"]}, {}]}})",
         [](AppSettings& s) {
             // An empty binding object reads as an empty id with no keys. Reading keeps such an
             // entry; normalize() is what drops it.
             s.keyboard.bindings = {{"app.tab.close", {"secondary-w"}}, {"", {}}};
         }},
        {R"({"keyboard": {"bindings": [["app.quit", []]]}})",
         [](AppSettings& s) {
             // A binding can be positional as well, with the command id first and its list of keys
             // second.
             s.keyboard.bindings = {{"app.quit", {}}};
         }},
        {R"({"keyboard": {"bindings": [{"keys": "secondary-w"}]}})", std::nullopt},
        {R"({"keyboard": {"bindings": [{"keys": [1]}]}})", std::nullopt},
        {R"({"keyboard": {"bindings": {}}})", std::nullopt},
        // The positional form: fields in declared order; fewer keep defaults, more fail.
        {"[false]", [](AppSettings& s) { s.allow_auto_updates = false; }},
        {R"([true, ["fixed"], [], ["/bin/zsh", 10]])",
         [](AppSettings& s) {
             // The fourth element is the terminal, whose first two fields are the shell path and
             // the scrollback. The empty third element leaves the appearance at its defaults.
             // There are eight top-level fields, so the nine elements of the next row are one too
             // many.
             s.theme.mode = ThemeMode::Fixed;
             s.terminal.shell_path = "/bin/zsh";
             s.terminal.scrollback_history = 10;
         }},
        {"[true, {}, {}, {}, {}, {}, {}, {}, {}]", std::nullopt},
        {"[]", same},
        {"\"settings\"", std::nullopt},
        {"null", std::nullopt},
        {"42", std::nullopt},
    };
    for (const Case& c : cases) {
        auto read = AppSettings::from_json(parse(c.text));
        if (!c.expect) {
            EXPECT_FALSE(read) << c.text;
            // A read that was meant to fail has no document to compare.
            continue;
        }
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful read.
        ASSERT_TRUE(read) << c.text << ": " << read.error().chain_text();
        AppSettings expected;
        (*c.expect)(expected);
        EXPECT_EQ(*read, expected) << c.text;
    }
}

TEST(AppSettingsReadingTest, ARepeatedKeyInStoredTextTakesTheLastValue) {
    // The stored item's payload is where repeated keys are resolved (the last value, at the first key's place).
    auto payload = vault::read_encrypted_vault_item_payload(
        R"({"kind": "user_preferences", "content": {"hosts": {"sortMode": "oldToNew"}, "allowAutoUpdates": false,
            "hosts": {"sortMode": "alphabeticalAsc"}}})");
    ASSERT_TRUE(payload) << payload.error().chain_text();
    // By now the content has a single "hosts" key, so from_json never has to choose between two
    // values.
    auto read = AppSettings::from_json(payload->content);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->hosts.sort_mode, SortMode::AlphabeticalAsc);
    EXPECT_FALSE(read->allow_auto_updates);
    // The order of keys matters here: "hosts" stays ahead of "allowAutoUpdates", where its first
    // occurrence stood, although its value came from the last one.
    EXPECT_EQ(payload->content.begin().key(), "hosts");
}

TEST(AppSettingsWritingTest, EveryFieldInDeclaredOrder) {
    AppSettings settings;
    // One binding is added because the default list is empty and would not show how an entry is
    // written.
    settings.keyboard.bindings = {{"app.settings.open", {"secondary-,"}}};
    auto value = settings.to_json();
    ASSERT_TRUE(value);
    // Comparing text, not JSON values, pins the order of the keys, the spelling of the enums and
    // the form of numbers such as 14.0. A new field or a changed default has to be entered here as
    // well.
    EXPECT_EQ(value->dump(), R"({"allowAutoUpdates":true,"theme":{"mode":"system","fixedThemeName":"Quorvane Dark",)"
                             R"("lightThemeName":"Quorvane Light","darkThemeName":"Quorvane Dark"},"appearance":)"
                             R"({"usePointerCursor":false,"useRoundedSelection":true,"appFontSize":"default",)"
                             R"("appFontFamily":"Inter"},"terminal":{"shellPath":"","scrollbackHistory":2000,)"
                             R"("drawBoldTextWithBrightColors":false,"figAutocompleteEnabled":false,"fontSize":14.0,)"
                             R"("fontFamily":"SauceCodePro Nerd Font Mono","wordCharacters":"-./_~:@%+#?&=",)"
                             R"("visualBell":true,"bellUrgency":true},"keyboard":{"bindings":[{"commandId":)"
                             R"("app.settings.open","keys":["secondary-,"]}]},"hosts":{"sortMode":"newToOld"},)"
                             R"("keychain":{"sortMode":"newToOld"},"snippets":{"sortMode":"newToOld"}})");
    auto back = AppSettings::from_json(*value);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);

    // A key that is no field does not survive a read and a write.
    auto read = AppSettings::from_json(parse(R"({"legacy": true})"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->to_json()->contains("legacy"));
}

// The word character rows keep the first occurrence of each usable character, in the order given.
// The long sample starts with "-", loses "a", the tab, "Z", "9", the control character and the
// accented letter, and also loses its second "-", which leaves "-./_". An empty result stays empty
// and is not replaced by the default set.
TEST(AppSettingsNormaliseTest, Cases) {
    struct Case {
        std::string name;
        std::function<void(AppSettings&)> given;
        std::function<void(AppSettings&)> expect;  // applied to the defaults
    };
    // Font sizes are clamped to 8 through 32, so 40 becomes 32 and 7.5 becomes 8. A scrollback of
    // five million is left alone, since its limit applies only when a terminal reads it. Blank
    // font names return to their defaults, but a blank shell path stays empty. Trimming also
    // covers Unicode spaces such as the no-break space.
    const std::vector<Case> cases = {
        {"font size above", [](AppSettings& s) { s.terminal.font_size = 40; },
         [](AppSettings& s) { s.terminal.font_size = 32; }},
        {"font size below", [](AppSettings& s) { s.terminal.font_size = 7.5f; },
         [](AppSettings& s) { s.terminal.font_size = 8; }},
        {"font size inside", [](AppSettings& s) { s.terminal.font_size = 13.5f; },
         [](AppSettings& s) { s.terminal.font_size = 13.5f; }},
        {"scrollback kept", [](AppSettings& s) { s.terminal.scrollback_history = 5'000'000; },
         [](AppSettings& s) { s.terminal.scrollback_history = 5'000'000; }},
        {"shell path trimmed", [](AppSettings& s) { s.terminal.shell_path = "  /bin/bash \t"; },
         [](AppSettings& s) { s.terminal.shell_path = "/bin/bash"; }},
        {"blank shell path stays empty", [](AppSettings& s) { s.terminal.shell_path = " \n "; }, [](AppSettings&) {}},
        {"blank interface font", [](AppSettings& s) { s.appearance.app_font_family = "   "; }, [](AppSettings&) {}},
        {"unicode spaces trimmed", [](AppSettings& s) { s.terminal.font_family = "\u00a0Hack Nerd Font\u3000"; },
         [](AppSettings& s) { s.terminal.font_family = "Hack Nerd Font"; }},
        {"blank terminal font", [](AppSettings& s) { s.terminal.font_family = "\u2003"; }, [](AppSettings&) {}},
        {"word characters: spaces, controls, letters, digits, non-ASCII and repeats dropped",
         [](AppSettings& s) { s.terminal.word_characters = " -a\t.Z9/\x7f\u00e9-_ "; },
         [](AppSettings& s) { s.terminal.word_characters = "-./_"; }},
        {"word characters: empty kept (letters and digits only)",
         [](AppSettings& s) { s.terminal.word_characters = ""; },
         [](AppSettings& s) { s.terminal.word_characters = ""; }},
        {"word characters: nothing usable leaves an empty set",
         [](AppSettings& s) { s.terminal.word_characters = "  abc 123 "; },
         [](AppSettings& s) { s.terminal.word_characters = ""; }},
        {"unknown font kept", [](AppSettings& s) { s.terminal.font_family = "Menlo"; },
         [](AppSettings& s) { s.terminal.font_family = "Menlo"; }},
        {"blank theme names take their defaults",
         [](AppSettings& s) {
             // Empty, space and tab all count as blank. Whether a theme exists is not checked at
             // this stage, so " Nope " is only trimmed to "Nope".
             s.theme.fixed_theme_name = " ";
             s.theme.light_theme_name = "";
             s.theme.dark_theme_name = "\t";
         },
         [](AppSettings&) {}},
        {"theme names trimmed, unknown kept", [](AppSettings& s) { s.theme.light_theme_name = " Nope "; },
         [](AppSettings& s) { s.theme.light_theme_name = "Nope"; }},
        {"overrides: blank ids dropped, ids trimmed, duplicates and keys kept",
         [](AppSettings& s) {
             // Four entries go in and two come out. The empty id and the one made of spaces are
             // dropped together with their keys. The first id is trimmed, which makes it equal to
             // the last, yet both stay in order, and the spaces inside " secondary-w " are not
             // touched.
             s.keyboard.bindings = {
                 {"  app.tab.close ", {" secondary-w "}}, {"", {"ctrl-a"}}, {"   ", {}}, {"app.tab.close", {}}};
         },
         [](AppSettings& s) {
             s.keyboard.bindings = {{"app.tab.close", {" secondary-w "}}, {"app.tab.close", {}}};
         }},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        c.given(settings);
        settings.normalize();
        AppSettings expected;
        c.expect(expected);
        EXPECT_EQ(settings, expected) << c.name;
        // Normalising a second time must change nothing; otherwise a document would drift each
        // time it is saved and read back.
        AppSettings again = settings;
        again.normalize();
        EXPECT_EQ(again, settings) << c.name << " (idempotent)";
    }
}

TEST(AppSettingsNormaliseTest, TerminalsReadAClampedScrollback) {
    // The limit is 100,000 lines and there is no lower one: 100,001 reads as 100,000, while 0
    // stays 0.
    for (auto [stored, lines] :
         std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0},
                                                              {2000, 2000},
                                                              {100'000, 100'000},
                                                              {100'001, 100'000},
                                                              {std::numeric_limits<std::uint64_t>::max(), 100'000}}) {
        // normalize() is not called, so the limit has to hold for a raw stored value too.
        TerminalSettings terminal;
        terminal.scrollback_history = stored;
        EXPECT_EQ(terminal.scrollback_lines(), lines) << stored;
    }
}

}  // namespace
}  // namespace quorvane::services::app_settings
