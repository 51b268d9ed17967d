/*
 * Checks which actions a keystroke resolves to once the default keymap and the global command
 * bindings are installed, and how user overrides change that. Each test gets a fresh app from the
 * fixture, looks keys up in that app's keymap and compares action names instead of dispatching
 * anything. Overrides pass through the settings global; a reapply, or the installation of new
 * settings followed by a run of the pending work, then moves the keys. Menu labels and the
 * conflict check work on the same app, so they have to follow the overrides as well.
 */
#include "quorvane/services/keymap/global_keybindings.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_primitives/input/actions.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace quorvane::services::keymap {
namespace {

using app_settings::KeybindingOverride;
using keybindings::KeybindingError;
using keybindings::KeybindingService;
using keybindings::RegisteredCommand;
using Kind = KeybindingError::Kind;

class GlobalKeybindingsTest : public ::testing::Test {
protected:
    // The settings global goes in before the bindings are applied. The helpers below fetch
    // KeybindingService and ApplicationMenus from the app without creating them, so they work only
    // after these three steps.
    void SetUp() override {
        app().set_global(app_settings::AppSettingsState{});
        install_keymap(app());
        apply_global_keybindings(app());
    }
    ui::App& app() { return test_.app(); }

    void set_overrides(std::vector<KeybindingOverride> overrides) {
        // Replaces the whole override list; nothing is merged, so a command overridden by an
        // earlier call must be named again to stay overridden.
        app().update_global<app_settings::AppSettingsState>(
            [&](app_settings::AppSettingsState& state) { state.settings.keyboard.bindings = std::move(overrides); });
        // Rebinds at once, so a test can look keys up right after this call without first running
        // pending work.
        app().global<KeybindingService>().reapply(app());
    }

    // The actions a key-down of `keys` (as a key event spells it) would try, in order, with `context` focused.
    std::vector<std::string> actions_for(std::string_view keys, const char* context = "") {
        auto keystroke = ui::Keystroke::parse(keys);
        EXPECT_TRUE(keystroke) << keys;
        // The focused context comes last in the stack. Bindings tied to a context, such as the
        // terminal's copy key, are found only when the test names that context.
        const std::vector<ui::KeyContext> stack = {ui::KeyContext(""), ui::KeyContext(context)};
        std::vector<std::string> names;
        for (const ui::KeyBinding* binding : ui::keymap(app()).bindings_for(*keystroke, ui::ContextStack(stack))) {
            names.emplace_back(binding->action().name());
        }
        return names;
    }

    std::vector<std::string> menu_labels(std::size_t menu) {
        std::vector<std::string> labels;
        // at() throws for a menu that does not exist, so a missing menu fails the test instead of
        // reading past the end.
        for (const MenuItem& item : app().global<ApplicationMenus>().menus.at(menu).items) labels.push_back(item.label);
        return labels;
    }

    ui::TestApp test_;
};

TEST_F(GlobalKeybindingsTest, EveryCommandOfTheTableDispatchesItsOwnAction) {
    // Holds the action names seen so far. insert() reports false for a repeat, so two commands
    // that share one action fail at the second.
    std::set<std::string> names;
    for (const RegisteredCommand& command : keybindings::commands()) {
        const auto action = command_action(command.id);
        ASSERT_NE(action, nullptr) << command.id;
        EXPECT_TRUE(names.insert(std::string(action->name())).second) << command.id;
    }
    EXPECT_EQ(command_action("app.command_palette.toggle")->name(), "app::ToggleCmdk");
    EXPECT_EQ(command_action("app.terminal.open_local")->name(), "app::OpenLocalTerminal");
    EXPECT_EQ(command_action(keybindings::kClearTerminalCommandId)->name(), "terminal_ui_terminal::Clear");
    // Quit has a key, as the next test shows, but it is not a command of the table, so the lookup
    // gives null.
    EXPECT_EQ(command_action("app.quit"), nullptr);
    // The table's default clear key is the terminal's own.
    EXPECT_EQ(keybindings::kClearTerminalDefaultKey, terminal_ui::view::kDefaultClearKey);
}

TEST_F(GlobalKeybindingsTest, CommandKeysBindWithCtrlShift) {
    using V = std::vector<std::string>;
    EXPECT_EQ(actions_for("ctrl-shift-t"), V{"app::OpenLocalTerminal"});
    EXPECT_EQ(actions_for("ctrl-t"), V{});  // Ctrl+letter stays the shell's
    EXPECT_EQ(actions_for("ctrl-shift-p"), V{"app::ToggleCmdk"});
    // Ctrl+Shift+] on a US layout is the "}" of the next-tab key.
    EXPECT_EQ(actions_for("ctrl-shift-]"), V{"app::NextTab"});
    EXPECT_EQ(actions_for("ctrl-shift-["), V{"app::PrevTab"});
    EXPECT_EQ(actions_for("ctrl-shift-q"), V{"app::Quit"});
    EXPECT_EQ(actions_for("ctrl-shift-,"), V{"app::OpenSettings"});
}

TEST_F(GlobalKeybindingsTest, TerminalKeysHoldInsideTheTerminalAndTabIsLeftToIt) {
    using V = std::vector<std::string>;
    EXPECT_EQ(actions_for("ctrl-shift-c", "Terminal"), V{"terminal_ui_terminal::Copy"});
    EXPECT_EQ(actions_for("ctrl-shift-c"), V{});
    EXPECT_EQ(actions_for("ctrl-shift-f", "Terminal"), V{"terminal_ui_terminal::OpenFind"});
    // The clear key, in the terminal's context first, then the command's global binding.
    EXPECT_EQ(actions_for("ctrl-shift-k", "Terminal"),
              (V{"terminal_ui_terminal::Clear", "terminal_ui_terminal::Clear"}));
    // The empty list means that no binding claims Tab inside the terminal, while the same key
    // without that context moves the focus.
    EXPECT_EQ(actions_for("tab", "Terminal"), V{});
    EXPECT_EQ(actions_for("tab"), V{"ui_primitives_tab_focus::TabNext"});
    EXPECT_EQ(actions_for("shift-tab"), V{"ui_primitives_tab_focus::TabPrev"});
}

TEST_F(GlobalKeybindingsTest, TextFieldsGetTheirDefaultKeysWithCtrl) {
    using V = std::vector<std::string>;
    // Select-all is bound only in the input's own context. The second lookup, without it, must
    // find nothing, because Ctrl+A otherwise belongs to the shell.
    const V in_input = actions_for("ctrl-a", ui_primitives::input::kSingleLineInputKeyContext);
    EXPECT_EQ(in_input, V{"ui_primitives_input::SingleLineSelectAll"});
    EXPECT_EQ(actions_for("ctrl-a"), V{});
}

TEST_F(GlobalKeybindingsTest, ReapplyingAfterAnOverrideMovesTheKey) {
    using V = std::vector<std::string>;
    // An override replaces the default keys of its command and does not add to them. Several keys
    // may be given, and an empty list leaves the command without one.
    set_overrides({{"app.terminal.open_local", {"ctrl-shift-y"}},
                   {"app.terminal.clear", {"secondary-l", "ctrl-shift-j"}},
                   {"app.account.lock", {}},
                   {"app.tab.close", {"foo-k"}}});  // does not parse: left out, the rest still bound
    EXPECT_EQ(actions_for("ctrl-shift-t"), V{});
    EXPECT_EQ(actions_for("ctrl-shift-y"), V{"app::OpenLocalTerminal"});
    // Both clear bindings have moved, the one in the terminal's context and the global one; had
    // either stayed behind, this list would not be empty.
    EXPECT_EQ(actions_for("ctrl-shift-k", "Terminal"), V{});
    EXPECT_EQ(actions_for("ctrl-shift-l", "Terminal"),
              (V{"terminal_ui_terminal::Clear", "terminal_ui_terminal::Clear"}));
    EXPECT_EQ(actions_for("ctrl-shift-j", "Terminal"),
              (V{"terminal_ui_terminal::Clear", "terminal_ui_terminal::Clear"}));
    EXPECT_EQ(actions_for("ctrl-shift-j"), V{"terminal_ui_terminal::Clear"});
    // The only key given for closing a tab was unusable, and the command does not fall back to its
    // default, so Ctrl+Shift+W is free.
    EXPECT_EQ(actions_for("ctrl-shift-w"), V{});
    EXPECT_EQ(actions_for("ctrl-shift-p"), V{"app::ToggleCmdk"});
}

TEST_F(GlobalKeybindingsTest, PreferencesInstalledAfterStartUpMoveTheKeysWithoutAnExplicitReapply) {
    using V = std::vector<std::string>;
    // The stored document arrives when the vault opens, long after the keys were first bound.
    app_settings::AppSettings stored;
    stored.keyboard.bindings = {{"app.terminal.open_local", {"ctrl-shift-y"}}};
    app_settings::install_app_settings(app(), stored);
    // Rebinding after an installation is checked only once the pending work has run, unlike
    // set_overrides, which reapplies directly.
    test_.run_until_parked();
    EXPECT_EQ(actions_for("ctrl-shift-y"), V{"app::OpenLocalTerminal"});
    EXPECT_EQ(actions_for("ctrl-shift-t"), V{});
    // Another document without overrides (a sign-out's defaults) gives the default keys back.
    app_settings::install_app_settings(app(), app_settings::AppSettings{});
    test_.run_until_parked();
    EXPECT_EQ(actions_for("ctrl-shift-t"), V{"app::OpenLocalTerminal"});
    EXPECT_EQ(actions_for("ctrl-shift-y"), V{});
}

TEST_F(GlobalKeybindingsTest, MenusShowTheCurrentShortcuts) {
    EXPECT_EQ(menu_labels(0), (std::vector<std::string>{"Services", "", "Check for Updates…", "Settings (Ctrl+Shift+,)",
                                                        "", "Quit Quorvane (Ctrl+Shift+Q)"}));
    EXPECT_EQ(menu_labels(1), (std::vector<std::string>{"Cut", "Copy", "Paste", "", "Select All"}));
    // This reference is used only before the overrides further down, since they change the menus
    // it points into.
    const Menu& edit = app().global<ApplicationMenus>().menus.at(1);
    EXPECT_EQ(edit.items[1].action_name, "ui_primitives_input::SingleLineCopy");
    EXPECT_EQ(edit.items[1].role, MenuItem::EditRole::copy);
    EXPECT_EQ(app().global<ApplicationMenus>().menus.at(0).items[2].action_name, "auto_update::CheckForUpdates");

    // With its keys taken away, the command's label loses the shortcut in parentheses, and the old
    // key resolves to nothing.
    set_overrides({{"app.settings.open", {}}});
    EXPECT_EQ(menu_labels(0).at(3), "Settings");
    EXPECT_EQ(actions_for("ctrl-shift-,"), std::vector<std::string>{});
    EXPECT_EQ(with_shortcut("Close", "app.tab.close", app()), "Close (Ctrl+Shift+W)");
    // An unknown command id is no error here: the label comes back unchanged.
    EXPECT_EQ(with_shortcut("Nothing", "app.no_such_command", app()), "Nothing");
}

TEST_F(GlobalKeybindingsTest, ValidationFindsKeysTakenByTheTerminalOrAnotherCommand) {
    struct Case {
        std::string command;
        std::vector<std::string> keys;
        std::optional<std::string> conflict;  // the message, none for success
    };
    // "secondary" stands for Ctrl+Shift in these rows, so both spellings of a key give the same
    // message. In the row with two keys the first is the clear command's own default and passes,
    // so the message names the second, Ctrl+Shift+A.
    const std::vector<Case> cases = {
        {"app.terminal.clear", {"secondary-c"}, "Ctrl+Shift+C is already assigned to Terminal copy."},
        // A recorded Ctrl+Shift+C is the same keystroke on Linux.
        {"app.terminal.clear", {"ctrl-shift-c"}, "Ctrl+Shift+C is already assigned to Terminal copy."},
        {"app.terminal.clear", {"secondary-v"}, "Ctrl+Shift+V is already assigned to Terminal paste."},
        {"app.terminal.clear",
         {"secondary-k", "secondary-a"},
         "Ctrl+Shift+A is already assigned to Terminal select all."},
        // Every key of the terminal's own table, find and the history and font-size keys among them.
        {"app.terminal.clear", {"secondary-f"}, "Ctrl+Shift+F is already assigned to Terminal find."},
        {"app.terminal.clear", {"ctrl-shift-f"}, "Ctrl+Shift+F is already assigned to Terminal find."},
        {"app.terminal.clear", {"shift-pageup"}, "Shift+Page Up is already assigned to Terminal scroll up a page."},
        {"app.terminal.clear", {"ctrl-0"}, "Ctrl+0 is already assigned to Terminal font size reset."},
        {"app.terminal.clear", {"secondary-j"}, std::nullopt},
        {"app.tab.close", {"secondary-c"}, std::nullopt},  // only the clear command yields the terminal's keys
        {"app.tab.close", {"secondary-t"}, "Ctrl+Shift+T is already assigned to Open local terminal."},
        {"app.tab.close", {"ctrl-shift-t"}, "Ctrl+Shift+T is already assigned to Open local terminal."},
        {"app.tab.close", {"secondary-w"}, std::nullopt},  // never a conflict with itself
        {"app.tab.close", {}, std::nullopt},
        {"app.tab.close", {"ctrl-t"}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto result = validate_bindings(app(), c.command, c.keys);
        if (c.conflict) {
            // front() needs at least one key. That holds because the row with an empty list
            // expects no conflict and takes the other branch.
            ASSERT_FALSE(result) << c.command << " " << c.keys.front();
            EXPECT_EQ(result.error().kind, Kind::Conflict);
            EXPECT_EQ(result.error().message(), *c.conflict);
        } else {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // touched on a successful result.
            EXPECT_TRUE(result) << c.command << ": " << result.error().message();
        }
    }

    // Overrides move what is taken.
    set_overrides({{"app.terminal.open_local", {"ctrl-shift-y"}}});
    // With the local terminal moved from T to Y, the default key becomes free for another command
    // and the new one becomes taken.
    EXPECT_TRUE(validate_bindings(app(), "app.tab.close", std::vector<std::string>{"secondary-t"}));
    EXPECT_FALSE(validate_bindings(app(), "app.tab.close", std::vector<std::string>{"secondary-y"}));
}

}  // namespace
}  // namespace quorvane::services::keymap
