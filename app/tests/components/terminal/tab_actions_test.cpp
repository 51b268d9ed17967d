// What the window does with local terminal tabs through its keys and menus, over real shells: the application's tab
// keys as the key-binding service binds them on Linux, "Duplicate Tab" giving a fresh shell, and command completion
// end to end (Node running the sidecar over the installed specs, a real bash with the shell integration, the panel
// drawn under the cursor, Tab accepting and Escape dismissing).

#include <gtest/gtest.h>

#include <algorithm>

#include "pty_support.hpp"
#include "quorvane/components/tab_bar/tab_menu.hpp"
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane/services/keymap/global_keybindings.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "terminal_tab_fixture.hpp"

namespace quorvane::components::terminal::testing {
namespace {

class TabActionsTest : public TerminalTabFixture {
protected:
    void SetUp() override {
        TerminalTabFixture::SetUp();
        if (HasFatalFailure()) return;
        services::keymap::apply_global_keybindings(app());
        register_terminal_tab_actions(app());
    }

    void keys(std::string_view keystrokes) {
        platform_.last_window()->simulate_keystrokes(keystrokes);
        settle();
    }
    std::uint32_t shell_pid(const ::ui::Entity<TerminalView>& view) {
        auto pid = view.read(app()).terminal().backend().child_pid();
        EXPECT_TRUE(pid.has_value());
        return pid.value_or(0);
    }
};

TEST_F(TabActionsTest, TheTabKeysOpenSwitchAndCloseTabs) {
    keys("ctrl-shift-t");
    keys("ctrl-shift-t");
    ASSERT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal", "Terminal"}));
    EXPECT_EQ(model().active(), 2u);

    // Next wraps from the last tab to the vault page, previous from the vault page to the last tab.
    const struct {
        const char* keys;
        std::size_t active;
    } steps[] = {{"ctrl-shift-}", 0}, {"ctrl-shift-}", 1}, {"ctrl-shift-{", 0}, {"ctrl-shift-{", 2}};
    for (const auto& step : steps) {
        keys(step.keys);
        EXPECT_EQ(model().active(), step.active) << step.keys;
    }

    // Closing on the vault page does nothing; on a terminal it closes that tab and its shell ends.
    keys("ctrl-shift-}");
    ASSERT_EQ(model().active(), 0u);
    keys("ctrl-shift-w");
    EXPECT_EQ(model().tabs().size(), 3u);
    keys("ctrl-shift-}");
    // Read through the tab only: a handle kept here would keep the view, and its shell, alive.
    const std::uint32_t pid = shell_pid(*model().tabs()[1].view.downcast<TerminalView>());
    keys("ctrl-shift-w");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal"}));
    EXPECT_EQ(model().active(), 1u) << "the right neighbour moved into its place";
    EXPECT_TRUE(eventually([&] { return terminal_ui::testing::process_gone(pid); }))
        << "the closed tab's shell runs on";
}

TEST_F(TabActionsTest, DuplicateTabGivesALocalTabAFreshShellAndLeavesTheVaultPageAlone) {
    const auto [id, view] = open_tab();
    ASSERT_TRUE(prompted(view));
    send_text_to_active_terminal(app(), "cd " + dir().string() + " && echo only-here", true);
    ASSERT_TRUE(eventually([&] { return screen(view).find("\nonly-here") != std::string::npos; }));
    tabs::TabExt::tab_manager(app()).activate(0, app());

    tab_bar::duplicate_tab(id, app());
    settle();
    ASSERT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal", "Terminal"}));
    EXPECT_EQ(model().active(), 2u) << "the copy opens at the end and becomes active";
    const auto copy = *model().tabs()[2].view.downcast<TerminalView>();
    EXPECT_NE(shell_pid(copy), shell_pid(view));
    // Nothing of the first shell is carried over: neither its output nor its working directory.
    ASSERT_TRUE(prompted(copy));
    send_text_to_active_terminal(app(), "pwd", true);
    ASSERT_TRUE(eventually([&] { return copy.read(app()).screen_text().find("\n/") != std::string::npos; }));
    EXPECT_EQ(copy.read(app()).screen_text().find("only-here"), std::string::npos);
    EXPECT_EQ(copy.read(app()).screen_text().find(dir().string()), std::string::npos);

    tab_bar::duplicate_tab(0, app());
    settle();
    EXPECT_EQ(model().tabs().size(), 3u) << "the vault page is not duplicated";
}

// A real bash in a home of its own (no personal start-up files), completion on, and the application's sidecar.
class CompletionTest : public TabActionsTest {
protected:
    void SetUp() override {
        TabActionsTest::SetUp();
        if (HasFatalFailure()) return;
        home_.emplace("HOME", dir().string());
        change_settings([](services::app_settings::AppSettings& s) {
            s.terminal.shell_path = "/bin/bash";
            s.terminal.fig_autocomplete_enabled = true;
        });
        const std::filesystem::path resources = QUORVANE_TEST_SIDECAR_RESOURCES;
        app().set_global(services::fig_autocomplete::FigAutocompleteService{
            std::make_shared<services::fig_autocomplete::FigAutocompleteClient>(
                services::fig_autocomplete::FigAutocompletePaths{QUORVANE_TEST_NODE, resources / "sidecar.mjs",
                                                                 resources})});
    }

    // The completion panel's text in the last frame, "<absent>" when it was not drawn.
    std::string panel_text() {
        for (const ::ui::AutomationEntry& entry : window_->automation_tree()) {
            if (!entry.id.path.empty() && entry.id.path.back() == ::ui::ElementId("terminal-fig-autocomplete-list")) {
                return entry.text;
            }
        }
        return "<absent>";
    }
    // Waits until the prompt is drawn and the shell said where typing starts.
    void wait_for_prompt(const ::ui::Entity<TerminalView>& view) {
        ASSERT_TRUE(eventually([&] {
            return view.read(app()).autocomplete().shell_phase() == terminal_ui::view::ShellPhase::Input;
        })) << screen(view);
        line_.clear();
    }
    // Types as a person does, each key once the shell has echoed the one before: the view asks for suggestions at
    // the first wake after a key, so a burst whose echo comes in pieces (as on a loaded machine) would be asked
    // about half-typed. `text` goes on the end of the line the prompt started.
    void type(const ::ui::Entity<TerminalView>& view, std::string_view text) {
        for (const char c : text) {
            line_ += c;
            platform_.last_window()->simulate_typed_text(std::string_view(&c, 1));
            ASSERT_TRUE(eventually([&] { return line_before_cursor(view).ends_with(line_); })) << screen(view);
        }
    }
    // The cursor's row up to the cursor, blanks after the last character included.
    std::string line_before_cursor(const ::ui::Entity<TerminalView>& view) {
        const auto cursor = view.read(app()).terminal().cursor_position();
        const std::string text = screen(view);
        std::size_t start = 0;
        for (std::int32_t row = 0; row < cursor.line && start != std::string::npos; ++row) {
            start = text.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (cursor.line < 0 || start == std::string::npos) return {};
        std::string row = text.substr(start, text.find('\n', start) - start);
        row.resize(cursor.column, ' ');
        return row;
    }

    std::optional<quorvane_testing::ScopedEnv> home_;
    std::string line_;  // typed since the last prompt
};

TEST_F(CompletionTest, TypingShowsTheSuggestionsEscapeDismissesThemAndTabTypesTheSelectedOne) {
    const auto [id, view] = open_tab();
    window_->focus(view.read(app()).focus_handle());
    wait_for_prompt(view);

    type(view, "git ch");
    ASSERT_TRUE(eventually([&] { return panel_text().find("checkout") != std::string::npos; })) << panel_text();

    keys("escape");
    EXPECT_EQ(panel_text(), "<absent>");
    EXPECT_FALSE(view.read(app()).autocomplete().state().visible);
    ASSERT_TRUE(eventually([&] { return screen(view).find("git ch") != std::string::npos; })) << screen(view);

    type(view, "e");
    ASSERT_TRUE(eventually([&] { return panel_text().find("checkout") != std::string::npos; })) << panel_text();
    const auto& suggestions = view.read(app()).autocomplete().state().suggestions;
    ASSERT_FALSE(suggestions.empty());
    ASSERT_EQ(suggestions[view.read(app()).autocomplete().state().selected_index].name, "checkout");
    keys("tab");
    EXPECT_TRUE(eventually([&] { return screen(view).find("git checkout") != std::string::npos; })) << screen(view);
}

// A branch's name is whatever the repository holds. One that reads as a command substitution is offered for
// `git checkout `, Tab types it as text, and running the line checks that branch out; nothing else runs.
TEST_F(CompletionTest, ABranchNamedLikeACommandIsTypedAsTextAndCheckedOut) {
    const std::filesystem::path repo = dir() / "repo";
    const std::filesystem::path marker = dir() / "pwned";
    const std::string branch = "$(touch${IFS}" + marker.string() + ")";
    const auto git = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"});
        return quorvane_testing::run_program(args);
    };
    std::filesystem::create_directories(repo);
    ASSERT_TRUE(git({"init", "-q", "-b", "main"}));
    ASSERT_TRUE(git({"commit", "-q", "--allow-empty", "-m", "first"}));
    ASSERT_TRUE(git({"branch", branch}));

    const auto [id, view] = open_tab();
    window_->focus(view.read(app()).focus_handle());
    wait_for_prompt(view);
    // The shell reports its new directory, where the completer's commands then run.
    send_text_to_active_terminal(app(), "cd " + repo.string(), true);
    ASSERT_TRUE(eventually([&] { return view.read(app()).working_directory() == repo.string(); })) << screen(view);
    wait_for_prompt(view);
    type(view, "git checkout ");
    const auto offered = [&] {
        const auto& suggestions = view.read(app()).autocomplete().state().suggestions;
        return std::find_if(suggestions.begin(), suggestions.end(), [&](const auto& s) { return s.name == branch; }) -
               suggestions.begin();
    };
    ASSERT_TRUE(eventually([&] {
        return offered() < static_cast<std::ptrdiff_t>(view.read(app()).autocomplete().state().suggestions.size());
    })) << panel_text();
    for (auto i = offered(); i > 0; --i) keys("down");
    const auto& state = view.read(app()).autocomplete().state();
    ASSERT_EQ(state.suggestions[state.selected_index].name, branch);

    keys("tab");
    const std::string typed = "git checkout \\$\\(touch\\$\\{IFS\\}" + marker.string() + "\\)";
    ASSERT_TRUE(eventually([&] { return screen(view).find(typed) != std::string::npos; })) << screen(view);
    keys("enter");
    EXPECT_TRUE(eventually([&] {
        const auto head = git({"symbolic-ref", "--short", "HEAD"});
        return head && *head == branch + "\n";
    })) << screen(view);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the branch name ran as a command";
}

TEST_F(CompletionTest, ATabOpenedWithCompletionOffNeverShowsThePanel) {
    change_settings([](services::app_settings::AppSettings& s) { s.terminal.fig_autocomplete_enabled = false; });
    const auto [id, view] = open_tab();
    // Switched on after the tab opened: only tabs opened from now on complete.
    change_settings([](services::app_settings::AppSettings& s) { s.terminal.fig_autocomplete_enabled = true; });
    window_->focus(view.read(app()).focus_handle());
    wait_for_prompt(view);
    type(view, "git ch");
    ASSERT_TRUE(eventually([&] { return screen(view).find("git ch") != std::string::npos; })) << screen(view);
    // The echo has been drained, and a request would have been sent on that wake: none was.
    EXPECT_EQ(view.read(app()).autocomplete().state().request_counter, 0u);
    EXPECT_EQ(panel_text(), "<absent>");
}

}  // namespace
}  // namespace quorvane::components::terminal::testing
