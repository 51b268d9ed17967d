/*
 * Checks how the command table, its default keys and the user's overrides combine into the
 * shortcuts that apply and the text shown for them. The service tests install the table on a bare
 * application, put overrides straight into the settings global and read the result back by command
 * id. The other tests call the normaliser, the formatter and the override update directly, with no
 * application. Looking keys up and normalising them are separate steps: lookup returns an
 * override's text as it was stored.
 */
#include "quorvane/services/keybindings/commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quorvane/services/app_settings/storage.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::services::keybindings {
namespace {

using app_settings::KeybindingOverride;
using Kind = KeybindingError::Kind;

class KeybindingServiceTest : public ::testing::Test {
protected:
    // The settings global goes in first, because the key lookup reads overrides from it and
    // set_overrides updates it in place.
    void SetUp() override {
        app().set_global(app_settings::AppSettingsState{});
        install_keybinding_service(app(), {});
    }
    ui::App& app() { return test_.app(); }
    // Replaces the whole list without going through upsert_override or the normaliser, so a test
    // can store duplicates and unusual spellings.
    void set_overrides(std::vector<KeybindingOverride> overrides) {
        app().update_global<app_settings::AppSettingsState>(
            [&](app_settings::AppSettingsState& state) { state.settings.keyboard.bindings = std::move(overrides); });
    }
    std::string shown(std::string_view id) { return format_key_list(effective_keys_for_command(app(), id)); }

    ui::TestApp test_;
};

TEST_F(KeybindingServiceTest, TableHasTwelveUniqueCommandsWhoseDefaultsAllNormalise) {
    const std::vector<RegisteredCommand> listed = registered_commands(app());
    ASSERT_EQ(listed.size(), 12u);
    std::set<std::string_view> ids;
    for (const RegisteredCommand& command : listed) {
        EXPECT_TRUE(ids.insert(command.id).second) << command.id;
        // normalize_default_keys drops keys it cannot read without reporting them, so an equal
        // count is what proves that each default is valid.
        EXPECT_EQ(normalize_default_keys(command.default_keys).size(), command.default_keys.size()) << command.id;
    }
    // The first, eighth and last entries pin the order of the table, not just its contents.
    EXPECT_EQ(listed.front().id, "app.command_palette.toggle");
    EXPECT_EQ(listed.back().id, kClearTerminalCommandId);
    EXPECT_EQ(listed[7].id, "app.terminal.open_local");

    auto found = command_by_id(app(), "app.tab.next");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Next tab");
    auto missing = command_by_id(app(), "app.quit");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (KeybindingError{Kind::UnknownCommand, "app.quit", ""}));
    EXPECT_EQ(missing.error().message(), "Unknown command: app.quit");
}

TEST_F(KeybindingServiceTest, EffectiveKeysComeFromTheFirstOverrideElseTheDefaults) {
    EXPECT_EQ(effective_keys_for_command(app(), "app.command_palette.toggle"),
              std::vector<std::string>{"secondary-shift-p"});
    // "secondary" is displayed as Ctrl+Shift, so a written shift adds nothing: "secondary-shift-p"
    // and "secondary-," both show Shift exactly once.
    EXPECT_EQ(shown("app.command_palette.toggle"), "Ctrl+Shift+P");
    EXPECT_EQ(shown("app.settings.open"), "Ctrl+Shift+,");
    EXPECT_EQ(shown("app.theme.open_selector"), "Unbound");
    EXPECT_EQ(shown("app.logs.reveal"), "Unbound");
    // Looking up the keys of an unknown command gives an empty list, where command_by_id gives an
    // error.
    EXPECT_TRUE(effective_keys_for_command(app(), "app.quit").empty());

    // Stored texts are returned as stored, not normalised.
    set_overrides({{"app.tab.close", {"ctrl-w"}},
                   {"app.tab.close", {"ctrl-q"}},
                   {"app.settings.open", {}},
                   {"app.tab.next", {"Ctrl-Tab"}}});
    EXPECT_EQ(effective_keys_for_command(app(), "app.tab.close"), std::vector<std::string>{"ctrl-w"});
    EXPECT_EQ(shown("app.tab.close"), "Ctrl+W");
    EXPECT_EQ(shown("app.settings.open"), "Unbound");
    EXPECT_EQ(effective_keys_for_command(app(), "app.tab.next"), std::vector<std::string>{"Ctrl-Tab"});
}

TEST(KeyTexts, NormaliseToCanonicalTextOrFail) {
    struct Case {
        std::string text;
        KeybindingResult<std::string> expected;
    };
    const auto fails = [](Kind kind, std::string text) { return std::unexpected(KeybindingError{kind, text, ""}); };
    // Modifiers come out in a fixed order whatever the input order: "shift-alt-fn-secondary-f5"
    // becomes "secondary-fn-alt-shift-f5". In "ctrl--" the last hyphen is the key itself, while
    // "ctrl-" has no key and is invalid. Empty and blank texts count as sequences, since they do
    // not hold exactly one shortcut.
    const std::vector<Case> cases = {
        {"secondary-shift-p", "secondary-shift-p"},
        {"Secondary-K", "secondary-shift-k"},  // an upper-case letter also means shift
        {"alt-ctrl-x", "ctrl-alt-x"},
        {"shift-alt-fn-secondary-f5", "secondary-fn-alt-shift-f5"},
        {"secondary-ctrl-k", "secondary-ctrl-k"},  // ctrl written besides secondary stays
        {"cmd-K", "super-shift-k"},                // cmd is the Super key on Linux
        {"ctrl--", "ctrl--"},
        {"secondary-,", "secondary-,"},
        {"ctrl-k ctrl-s", fails(Kind::SequenceUnsupported, "ctrl-k ctrl-s")},
        {"", fails(Kind::SequenceUnsupported, "")},
        {"   ", fails(Kind::SequenceUnsupported, "   ")},
        {"foo-k", fails(Kind::InvalidShortcut, "foo-k")},
        {"ctrl-", fails(Kind::InvalidShortcut, "ctrl-")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_key(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(KeybindingError(Kind::InvalidShortcut, "foo-k", "").message(), "Invalid shortcut: foo-k");
    EXPECT_EQ(KeybindingError(Kind::SequenceUnsupported, "a b", "").message(),
              "Shortcut sequences are not supported yet: a b");
    EXPECT_EQ(KeybindingError(Kind::SaveFailed, "disk full", "").message(), "disk full");

    // The unreadable middle entry disappears and the others keep their order, so the result can be
    // shorter than the input.
    const std::vector<std::string_view> defaults = {"secondary-T", "foo-k", "alt-ctrl-x"};
    EXPECT_EQ(normalize_default_keys(defaults), (std::vector<std::string>{"secondary-shift-t", "ctrl-alt-x"}));
}

TEST(KeyTexts, DisplayInTheLinuxForm) {
    // A key that cannot be parsed is shown as written instead of being hidden. In "Ctrl+Shift+,,
    // Ctrl+Alt+Delete" the first comma is the key and the second separates the two shortcuts.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Unbound"},
        {{"secondary-shift-p"}, "Ctrl+Shift+P"},
        {{"secondary-,", "ctrl-alt-delete"}, "Ctrl+Shift+,, Ctrl+Alt+Delete"},
        {{"ctrl-w"}, "Ctrl+W"},
        {{"foo-k"}, "foo-k"},
        {{"secondary-}"}, "Ctrl+Shift+}"},
    };
    for (const auto& [keys, text] : cases) {
        EXPECT_EQ(format_key_list(keys), text) << text;
    }
}

TEST(Overrides, UpsertReplacesTheFirstOfACommandInPlaceElseAppends) {
    std::vector<KeybindingOverride> overrides = {
        {"app.tab.close", {"ctrl-w"}}, {"app.tab.next", {}}, {"app.tab.close", {"ctrl-q"}}};
    // Only the first entry for the command changes. The later duplicate stays in the list but has
    // no effect, because lookup stops at the first match.
    upsert_override(overrides, {"app.tab.close", {"secondary-x"}});
    EXPECT_EQ(overrides, (std::vector<KeybindingOverride>{
                             {"app.tab.close", {"secondary-x"}}, {"app.tab.next", {}}, {"app.tab.close", {"ctrl-q"}}}));
    upsert_override(overrides, {"app.logs.reveal", {"secondary-j"}});
    ASSERT_EQ(overrides.size(), 4u);
    EXPECT_EQ(overrides.back(), (KeybindingOverride{"app.logs.reveal", {"secondary-j"}}));
}

}  // namespace
}  // namespace quorvane::services::keybindings
