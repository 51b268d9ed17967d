// Recording a shortcut in a headless window over a real vault: the pressed key is stored as the command's override,
// read back, bound again, and pressing it once more runs the command; refused keys toast and keep recording.

#include "quorvane/screens/settings/recording.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "settings_window_fixture.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"

namespace quorvane::screens::settings {
namespace {

namespace keybindings = services::keybindings;
namespace keymap = services::keymap;
namespace app_settings = services::app_settings;
using app_settings::KeybindingOverride;

// Joins a recorder, a window and the stored settings, and observes them from outside: toasts_
// collects the messages, actions_ the actions that keystrokes triggered, and renders_ the
// recorder's requests to draw again. A test toggles the recorder, presses keys and compares these
// with what the vault holds.
class RecordingTest : public testing::SettingsWindowFixture {
protected:
    void SetUp() override {
        SettingsWindowFixture::SetUp();
        bind_program_keys();
        // The toast layer is replaced by one that only collects, so tests can read the message of
        // a refused key.
        app().set_global(services::toasts::ToastLayer{
            [this](ui::App&, services::toasts::AppToast toast) { toasts_.push_back(std::move(toast)); }});
        // The commands run here only say that they ran.
        handle<keybindings::LockAccount, keybindings::CloseTab, keybindings::NextTab, keybindings::OpenThemeSelector,
               keybindings::OpenLocalTerminal, keybindings::OpenHostsCmdk, keybindings::OpenSnippetsCmdk,
               keybindings::RevealLogs, ui_primitives::cmdk::ToggleCmdk>();
        // event.action is empty for a keystroke that no binding answered, so such keys leave
        // actions_ unchanged. The subscription is kept in fired_ for the whole test.
        fired_ = ui::observe_keystrokes(app(), [this](const ui::KeystrokeEvent& event, ui::Window&, ui::App&) {
            if (event.action) actions_.emplace_back(event.action->name());
        });
        ui::WindowOptions options;
        options.bounds.size = {800, 600};
        window_ = ui::open_window(app(), options, [](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        settle();
        // The recorder is built last and held in an optional, so that a test can also destroy it
        // in the middle of a recording.
        recorder_.emplace([this](ui::App&) { ++renders_; });
    }
    void TearDown() override {
        // The recorder and the subscription go first, while the window and the application they
        // are attached to still exist. The application goes last.
        recorder_.reset();
        fired_ = {};
        window_.reset();
        test_app_.reset();
    }

    // The fold registers one empty handler for each action type in the pack. What ran is learnt
    // from the keystroke observer, not from these handlers.
    template <class... Actions>
    void handle() {
        (ui::on_app_action<Actions>(app(), [](const Actions&, ui::App&) {}), ...);
    }

    void settle() { frames(); }
    // Presses `keys` and returns the actions bindings dispatched for them.
    std::vector<std::string> press(std::string_view keys) {
        // Emptied before each press so that the result covers these keys alone. An empty result
        // means that no binding ran.
        actions_.clear();
        platform_->last_window()->simulate_keystrokes(keys);
        settle();
        return actions_;
    }
    // The overrides as stored in the vault, read back through a fresh load of the preferences.
    std::vector<KeybindingOverride> stored_overrides() {
        // A failed load records a test failure and returns an empty list, so a check for "no
        // overrides" cannot pass unnoticed on a broken vault.
        auto loaded = app_settings::refresh_app_settings(app());
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
        return loaded ? loaded->keyboard.bindings : std::vector<KeybindingOverride>{};
    }
    // Gives the name in the form the observer records, so it compares directly with the result of
    // press(). An unknown id gives an empty string.
    std::string action_of(std::string_view command_id) {
        auto command = keybindings::command_by_id(app(), command_id);
        return command ? std::string(keymap::command_action(command->id)->name()) : std::string();
    }

    std::optional<ShortcutRecorder> recorder_;
    ui::Subscription fired_;
    std::vector<std::string> actions_;
    std::vector<services::toasts::AppToast> toasts_;
    int renders_ = 0;
};

// The cases run in one window over one vault, so their overrides add up. Each key must therefore
// be free of the keys recorded before it. The cases include keys without a modifier, "f5" and "a",
// which are accepted too.
TEST_F(RecordingTest, APressedKeyIsStoredBoundAndRunsTheCommand) {
    struct Case {
        const char* command;
        const char* pressed;
        const char* stored;
        const char* previous;  // a default key that no longer runs the command, when it had one
    };
    const Case cases[] = {
        {"app.terminal.open_local", "ctrl-shift-y", "ctrl-shift-y", "ctrl-shift-t"},
        {"app.logs.reveal", "alt-f5", "alt-f5", nullptr},
        {"app.hosts.open_cmdk", "super-k", "super-k", nullptr},
        {"app.tab.next", "ctrl-shift-}", "ctrl-shift-}", nullptr},
        {"app.snippets.open_cmdk", "f5", "f5", nullptr},
        {"app.theme.open_selector", "a", "a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        // The first toggle starts the recording. The key is then pressed twice: once to be
        // recorded, and once more below to run the command.
        recorder_->toggle(c.command, app());
        ASSERT_TRUE(recorder_->is_recording(c.command));
        EXPECT_TRUE(press(c.pressed).empty()) << "the recorder takes the key before any binding";
        EXPECT_FALSE(recorder_->recording()) << "an accepted key ends the recording";
        EXPECT_TRUE(toasts_.empty()) << (toasts_.empty() ? "" : *toasts_.front().description);

        const std::vector<KeybindingOverride> stored = stored_overrides();
        // Looked up by command id because the list also holds the overrides of the earlier cases.
        // The assertion after it stops the test before a missing entry is dereferenced.
        const auto entry = std::ranges::find(stored, std::string(c.command), &KeybindingOverride::command_id);
        ASSERT_NE(entry, stored.end());
        EXPECT_EQ(entry->keys, std::vector<std::string>{c.stored});
        // The new key replaces the defaults instead of joining them, which is why the old key is
        // expected to do nothing below.
        EXPECT_EQ(keybindings::effective_keys_for_command(app(), c.command), std::vector<std::string>{c.stored});

        EXPECT_EQ(press(c.pressed), std::vector<std::string>{action_of(c.command)}) << "bound again at once";
        if (c.previous) {
            EXPECT_TRUE(press(c.previous).empty()) << "the old key is free";
        }
    }
}

// A conflict is looked for beyond the commands listed in the keymap editor: "Terminal copy" is not
// among the twelve titles of the table, yet its key is refused.
TEST_F(RecordingTest, ARefusedKeyToastsItsOwnerAndRecordingGoesOn) {
    struct Case {
        const char* command;
        const char* pressed;
        const char* message;
    };
    const Case cases[] = {
        {"app.terminal.clear", "ctrl-shift-c", "Ctrl+Shift+C is already assigned to Terminal copy."},
        {"app.tab.close", "ctrl-shift-l", "Ctrl+Shift+L is already assigned to Lock all accounts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        // Toasts from the previous case would spoil the count of one checked below.
        toasts_.clear();
        // Taken before the attempt, to show afterwards that the refusal left the bound keys as
        // they were.
        const std::vector<std::string> keys_before = keybindings::effective_keys_for_command(app(), c.command);
        recorder_->toggle(c.command, app());
        EXPECT_TRUE(press(c.pressed).empty());
        // Asserted, not just expected, because the next lines index the first toast.
        ASSERT_EQ(toasts_.size(), 1u);
        EXPECT_EQ(toasts_[0].kind, services::toasts::ToastKind::Error);
        EXPECT_EQ(toasts_[0].title, "Keybinding update failed");
        EXPECT_EQ(toasts_[0].description, c.message);
        EXPECT_TRUE(recorder_->is_recording(c.command)) << "the next key is tried again";
        EXPECT_TRUE(stored_overrides().empty());
        EXPECT_EQ(keybindings::effective_keys_for_command(app(), c.command), keys_before);

        // The recording is still on after the refusal, so the same case can go on to try a
        // modifier and then Escape.
        EXPECT_TRUE(press("shift").empty());
        EXPECT_TRUE(recorder_->is_recording(c.command)) << "a modifier alone keeps recording";
        EXPECT_TRUE(press("escape").empty()) << "Escape ends the recording and goes no further";
        EXPECT_FALSE(recorder_->recording());
        // Neither the lone modifier nor Escape added a message to the one for the refused key.
        EXPECT_EQ(toasts_.size(), 1u);
    }
    // With the recording over, keys reach their bindings again.
    EXPECT_EQ(press("ctrl-shift-l"), std::vector<std::string>{action_of("app.account.lock")});
}

// Toggling another command moves the recording to it; toggling the same command again ends it.
// Start, move and stop each ask for one render, hence 3.
TEST_F(RecordingTest, RowClicksStartMoveAndStopTheRecording) {
    recorder_->toggle("app.tab.close", app());
    recorder_->toggle("app.tab.next", app());
    EXPECT_TRUE(recorder_->is_recording("app.tab.next"));
    recorder_->toggle("app.tab.next", app());
    EXPECT_FALSE(recorder_->recording());
    EXPECT_EQ(renders_, 3);
    EXPECT_EQ(press("ctrl-shift-w"), std::vector<std::string>{action_of("app.tab.close")}) << "nothing intercepts";
    EXPECT_TRUE(stored_overrides().empty());

    // A recorder that is gone records nothing.
    recorder_->toggle("app.tab.close", app());
    // Destroying the recorder while it records must also release its hold on the keyboard, so the
    // default key of the command runs it again.
    recorder_.reset();
    EXPECT_EQ(press("ctrl-shift-w"), std::vector<std::string>{action_of("app.tab.close")});
}

// Clearing stores an override with an empty key list, while restoring removes the override. The
// two must stay distinct, as a command without an override has its default keys.
TEST_F(RecordingTest, ClearingAndRestoringAKey) {
    ASSERT_TRUE(clear_binding(app(), "app.command_palette.toggle"));
    EXPECT_EQ(stored_overrides(), (std::vector<KeybindingOverride>{{"app.command_palette.toggle", {}}}));
    EXPECT_TRUE(press("ctrl-shift-p").empty());
    EXPECT_TRUE(keybindings::effective_keys_for_command(app(), "app.command_palette.toggle").empty());

    // While another command holds one of its defaults, restoring does nothing.
    recorder_->toggle("app.tab.close", app());
    press("ctrl-shift-p");
    EXPECT_FALSE(restore_default(app(), "app.command_palette.toggle"));
    // The refused restore keeps both overrides: the empty one of the palette and the new one of
    // the tab command.
    EXPECT_EQ(stored_overrides().size(), 2u);

    // Clearing the tab command releases the key, and the same restore now succeeds. Only the tab
    // command's empty override remains.
    ASSERT_TRUE(clear_binding(app(), "app.tab.close"));
    ASSERT_TRUE(restore_default(app(), "app.command_palette.toggle"));
    EXPECT_EQ(stored_overrides(), (std::vector<KeybindingOverride>{{"app.tab.close", {}}}));
    EXPECT_EQ(press("ctrl-shift-p"), std::vector<std::string>{action_of("app.command_palette.toggle")});

    EXPECT_FALSE(clear_binding(app(), "app.no_such_command"));
    EXPECT_FALSE(restore_default(app(), "app.no_such_command"));
}

TEST_F(RecordingTest, AFailedSaveIsToldAndStoresNothing) {
    // The trigger makes SQLite abort every insert into vault_items, so the save fails with a known
    // message while reading still works.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    recorder_->toggle("app.terminal.open_local", app());
    press("ctrl-shift-y");
    ASSERT_EQ(toasts_.size(), 1u);
    // The reason given by the database must reach the user inside the toast, not just a general
    // failure.
    EXPECT_NE(toasts_[0].description->find("disk full"), std::string::npos) << *toasts_[0].description;
    EXPECT_TRUE(recorder_->is_recording("app.terminal.open_local"));
    EXPECT_EQ(press("escape"), std::vector<std::string>{});
    // The default key still runs the command after the failed save, so the new binding was not
    // applied ahead of storing it.
    EXPECT_EQ(press("ctrl-shift-t"), std::vector<std::string>{action_of("app.terminal.open_local")});
    // The trigger is still in place, so clearing fails as well and reports it through its result.
    EXPECT_FALSE(clear_binding(app(), "app.terminal.open_local"));
}

}  // namespace
}  // namespace quorvane::screens::settings
