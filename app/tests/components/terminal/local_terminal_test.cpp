// Local shell tabs over real pseudo-terminals: what opens, what the shell prints, tabs that close themselves when
// their shell ends (hidden ones too), output drained out of sight, text sent to the active terminal, a shell that
// cannot start, and the preferences every terminal reads as it renders.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "quorvane/components/terminal/terminal_view_setup.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "terminal_tab_fixture.hpp"
#include "ui_framework/input/app_input.hpp"

namespace quorvane::components::terminal::testing {
namespace {

class LocalTerminalTest : public TerminalTabFixture {};

TEST_F(LocalTerminalTest, OpensAnActiveTerminalTabThatRunsTheShellAndClosesWhenItExits) {
    const auto [id, view] = open_tab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal"}));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(model().active(), 1u);
    EXPECT_EQ(model().tabs()[1].icon, tabs::TabIcon::named("square-terminal"));
    ASSERT_EQ(active_terminal_view(app()), view);

    send_text_to_active_terminal(app(), "echo hi-$((6*7))", true);
    ASSERT_TRUE(eventually([&] { return screen(view).find("hi-42") != std::string::npos; })) << screen(view);

    // A second local tab is another "Terminal".
    const auto [second, second_view] = open_tab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal", "Terminal"}));
    EXPECT_NE(second, id);

    send_text_to_active_terminal(app(), "exit", true);
    ASSERT_TRUE(eventually([&] { return !has_tab(second); }));
    EXPECT_EQ(active_id(), id) << "closing the last tab activates its left neighbour";
}

TEST_F(LocalTerminalTest, HiddenTabsDrainTheirOutputAndCloseWhenTheirShellEnds) {
    const std::filesystem::path marker = dir() / "done";
    const auto [busy, busy_view] = open_tab();
    send_text_to_active_terminal(app(), "seq 1 300000; touch " + marker.string(), true);
    const auto [sleeper, sleeper_view] = open_tab();
    send_text_to_active_terminal(app(), "sleep 1; exit", true);
    const auto [front, front_view] = open_tab();  // the other two are hidden from here on
    ASSERT_EQ(active_id(), front);

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); })) << "the hidden shell blocked";
    ASSERT_TRUE(eventually([&] { return !has_tab(sleeper); })) << "the hidden shell's exit closed no tab";
    EXPECT_EQ(active_id(), front) << "a hidden tab closing leaves the active tab alone";
    EXPECT_TRUE(has_tab(busy));
    EXPECT_TRUE(eventually([&] { return screen(busy_view).find("300000") != std::string::npos; })) << screen(busy_view);
}

TEST_F(LocalTerminalTest, ClosingTheTabFirstLeavesTheExitWithNothingToClose) {
    const auto [first, first_view] = open_tab();
    const auto [second, second_view] = open_tab();
    tabs::TabExt::tab_manager(app()).activate(first, app());
    send_text_to_active_terminal(app(), "sleep 1; exit", true);
    tabs::TabExt::tab_manager(app()).close(first, app());
    settle();
    // The closed tab's shell is gone with its view; the other tab stays whatever happens next.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    settle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal"}));
    EXPECT_TRUE(has_tab(second));
}

TEST_F(LocalTerminalTest, TextGoesToTheActiveTerminalOnlyAsPasteOrAsACommand) {
    // The vault page is no terminal: nothing happens.
    send_text_to_active_terminal(app(), "echo nowhere", true);
    EXPECT_FALSE(active_terminal_view(app()).has_value());

    const auto [id, view] = open_tab();
    ASSERT_TRUE(prompted(view));
    // Pasted text waits on the command line; run text adds the newline that runs the whole line.
    send_text_to_active_terminal(app(), "echo pasted", false);
    send_text_to_active_terminal(app(), "-and-run", true);
    ASSERT_TRUE(eventually([&] { return screen(view).find("\npasted-and-run") != std::string::npos; })) << screen(view);

    tabs::TabExt::tab_manager(app()).activate(0, app());
    settle();
    EXPECT_FALSE(active_terminal_view(app()).has_value());
}

TEST_F(LocalTerminalTest, AShellThatCannotStartOpensNoTabAndSaysWhy) {
    const std::string missing = (dir() / "no-such-shell").string();
    change_settings([&](services::app_settings::AppSettings& s) { s.terminal.shell_path = missing; });
    open_terminal_tab(app());
    settle();
    EXPECT_EQ(titles(), std::vector<std::string>{"Vault"});
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].kind, services::toasts::ToastKind::Error);
    EXPECT_EQ(toasts_[0].title, kOpenTerminalFailedTitle);
    ASSERT_TRUE(toasts_[0].description.has_value());
    EXPECT_NE(toasts_[0].description->find("no-such-shell"), std::string::npos) << *toasts_[0].description;
}

TEST_F(LocalTerminalTest, OpenTerminalsFollowThePreferencesAtTheirNextRender) {
    const auto [id, view] = open_tab();
    const TerminalView& v = view.read(app());
    EXPECT_EQ(v.config().padding, kTerminalGridInsets);
    ASSERT_TRUE(v.config().selection_corner_radius_provider);
    EXPECT_FLOAT_EQ((*v.config().selection_corner_radius_provider)(app()), kRoundedSelectionRadius);
    ASSERT_TRUE(v.grid_metrics().has_value());
    const float cell_height = v.grid_metrics()->cell_height;

    change_settings([](services::app_settings::AppSettings& s) {
        s.terminal.font_size = 20;
        s.terminal.draw_bold_text_with_bright_colors = true;
        s.appearance.use_rounded_selection = false;
    });
    window_->refresh();
    settle();
    const TerminalView& after = view.read(app());
    ASSERT_TRUE(after.grid_metrics().has_value());
    EXPECT_NEAR(after.grid_metrics()->cell_height, cell_height * 20 / 14, 0.01f);
    EXPECT_TRUE(after.config().bold_is_bright);
    EXPECT_FLOAT_EQ((*after.config().selection_corner_radius_provider)(app()), 0.0f);
}

// The word characters are read as the terminal renders: a double click in a terminal that was open before the
// change takes the new set (an empty set: letters and digits only).
TEST_F(LocalTerminalTest, ADoubleClickTakesTheWordCharactersOfTheLatestPreferences) {
    const auto [id, view] = open_tab();
    ASSERT_TRUE(prompted(view));
    send_text_to_active_terminal(app(), "printf '%s\\n' 'wc: go/to.pa.th=1 end'", true);
    std::size_t row = 0;
    std::size_t column = 0;
    ASSERT_TRUE(eventually([&] {
        std::istringstream lines(screen(view));
        std::string line;
        for (std::size_t r = 0; std::getline(lines, line); ++r) {
            if (line.starts_with("wc: ")) {
                row = r;
                column = line.find("th=");
                return true;
            }
        }
        return false;
    })) << screen(view);
    const auto double_click_selects = [&] {
        const TerminalView& v = view.read(app());
        const ::ui::Point<float> origin = terminal_ui::view::grid_origin(v.grid_bounds(), v.config().padding);
        const ::ui::Point<float> at{origin.x + (static_cast<float>(column) + 0.5f) * v.grid_metrics()->cell_width,
                                    origin.y + (static_cast<float>(row) + 0.5f) * v.grid_metrics()->cell_height};
        test_.advance_clock(std::chrono::seconds(2));  // a double click of its own, not the previous one's third
        platform_.last_window()->simulate_click(at);
        platform_.last_window()->simulate_click(at);
        settle();
        return view.read(app()).selected_text().value_or("");
    };
    EXPECT_EQ(double_click_selects(), "go/to.pa.th=1") << "the default set";
    struct Case {
        std::string_view characters;
        std::string_view selected;
    };
    for (const Case c : {Case{"", "th"}, Case{".", "to.pa.th"}, Case{"/.", "go/to.pa.th"}}) {
        change_settings([&](services::app_settings::AppSettings& s) { s.terminal.word_characters = c.characters; });
        window_->refresh();
        settle();
        EXPECT_EQ(double_click_selects(), c.selected) << "set '" << c.characters << "'";
    }
}

TEST_F(LocalTerminalTest, TheOpenTerminalActionOpensATabOnlyWithATabModel) {
    register_terminal_tab_actions(app());
    ::ui::dispatch_app_action(app(), services::keybindings::OpenLocalTerminal{});
    settle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "Terminal"}));

    // Before a main shell exists (the sign-in screen) the key does nothing; reaching for the model would stop the
    // program, and starting a shell would leave it running with no tab.
    tabs::TabExt::tab_manager(app()).close_all(app());
    settle();
    app().remove_global<tabs::TabManagerGlobal>();
    model_.reset();
    ::ui::dispatch_app_action(app(), services::keybindings::OpenLocalTerminal{});
    settle();
    EXPECT_TRUE(toasts_.empty());
}

}  // namespace
}  // namespace quorvane::components::terminal::testing
