// The find bar over a terminal view, headless: opened focused with its placeholder, the counter and the chevrons
// following the view's matches, the two toggles, Enter and Shift+Enter stepping with the focus kept, Escape going
// back to the terminal, a reopened bar showing the last query, presses on the bar never reaching the terminal, and
// the counter's figures shaped tabular.

#include "quorvane/components/terminal/find_overlay.hpp"

#include <gtest/gtest.h>

#include "terminal_view_harness.hpp"

namespace quorvane::components::terminal::testing {
namespace {

class FindOverlayTest : public TerminalViewHarness {
protected:
    // "current/count" as the view has it.
    std::string expected_counter() {
        const auto& find = view().find();
        const std::size_t current = find.current_match ? *find.current_match + 1 : 0;
        return std::to_string(current) + "/" + std::to_string(find.matches.size());
    }
    void set_query(std::string_view query) {
        keys("home shift-end backspace");
        type(query);
    }
};

TEST_F(FindOverlayTest, CountsTogglesStepsAndGoesBackToTheTerminal) {
    feed("alpha beta alpha\r\nALPHA alphabet\r\n");
    EXPECT_FALSE(element(kFindInputRevisionId).has_value());
    EXPECT_EQ(text_of("terminal-find-bar"), "<absent>");

    keys("ctrl-shift-f");
    ASSERT_TRUE(view().find().open);
    EXPECT_NE(text_of("terminal-find-bar").find(kFindPlaceholder), std::string::npos);
    EXPECT_EQ(text_of(kFindCounterId), "0/0");
    EXPECT_TRUE(disabled(kFindPreviousId));
    EXPECT_TRUE(disabled(kFindNextId));
    EXPECT_FALSE(disabled(kFindCaseSensitiveId));
    EXPECT_FALSE(disabled(kFindCloseId));

    // The input has the focus: typing goes to the query, nothing to the shell.
    take_written();
    type("alpha");
    EXPECT_EQ(view().find().query, "alpha");
    EXPECT_EQ(take_written(), "");
    EXPECT_EQ(view().find().matches.size(), 4u) << "case-insensitive, inside words too";
    EXPECT_EQ(text_of(kFindCounterId), expected_counter());
    EXPECT_NE(expected_counter().substr(0, 2), "0/");
    EXPECT_FALSE(disabled(kFindNextId));

    struct Toggle {
        const char* button;
        std::size_t count;
    };
    const Toggle toggles[] = {
        {kFindCaseSensitiveId, 3},  // ALPHA goes
        {kFindWholeWordId, 2},      // alphabet goes too
        {kFindCaseSensitiveId, 3},  // ALPHA is back
        {kFindWholeWordId, 4},
    };
    for (const Toggle& t : toggles) {
        click(t.button);
        EXPECT_EQ(view().find().matches.size(), t.count) << t.button;
        EXPECT_EQ(text_of(kFindCounterId), expected_counter()) << t.button;
    }

    // Enter goes forward, Shift+Enter back, and the input keeps the focus.
    const std::size_t start = *view().find().current_match;
    keys("enter");
    EXPECT_EQ(*view().find().current_match, (start + 1) % 4);
    keys("shift-enter");
    EXPECT_EQ(*view().find().current_match, start);
    type("b");
    EXPECT_EQ(view().find().query, "alphab");
    EXPECT_EQ(text_of(kFindCounterId), "1/1");

    // No match: 0/0, the chevrons off and ignoring clicks; the toggles and close still work.
    set_query("zzz");
    EXPECT_EQ(text_of(kFindCounterId), "0/0");
    EXPECT_TRUE(disabled(kFindPreviousId));
    EXPECT_TRUE(disabled(kFindNextId));
    click(kFindNextId);
    EXPECT_FALSE(view().find().current_match.has_value());
    click(kFindCaseSensitiveId);
    EXPECT_TRUE(view().find().case_sensitive);

    // Escape closes the bar and gives the keys back to the shell.
    keys("escape");
    EXPECT_FALSE(view().find().open);
    EXPECT_EQ(text_of("terminal-find-bar"), "<absent>");
    EXPECT_TRUE(window_->is_focused(view().focus_handle()));
    take_written();
    type("ls");
    EXPECT_EQ(take_written(), "ls");

    // Reopened: a new input, filled with the last query, focused again with the query selected: typing replaces it.
    keys("ctrl-shift-f");
    EXPECT_NE(text_of("terminal-find-bar").find("zzz"), std::string::npos);
    type("y");
    EXPECT_EQ(view().find().query, "y");
    click(kFindCloseId);
    EXPECT_FALSE(view().find().open);
}

TEST_F(FindOverlayTest, OpeningAgainTakesTheFocusBackFromTheTerminal) {
    feed("one two\r\n");
    keys("ctrl-shift-f");
    type("one");
    // A click on the terminal moves the focus there; the bar stays open.
    surface().simulate_click({100, 300});
    settle();
    ASSERT_TRUE(view().find().open);
    ASSERT_TRUE(window_->is_focused(view().focus_handle()));
    keys("ctrl-shift-f");
    take_written();
    type("x");
    EXPECT_EQ(view().find().query, "x") << "the query is offered selected: typing replaces it";
    EXPECT_EQ(take_written(), "");
}

TEST_F(FindOverlayTest, QueryChangedByTheViewIsShownWithoutComingBack) {
    feed("red green\r\n");
    keys("ctrl-shift-f");
    view_->update(app(), [](TerminalView& v, ::ui::Context<TerminalView>& cx) { v.set_find_query("green", cx); });
    settle();
    EXPECT_NE(text_of("terminal-find-bar").find("green"), std::string::npos);
    EXPECT_EQ(view().find().query, "green");
    EXPECT_EQ(text_of(kFindCounterId), "1/1");
    // The caret is at the end of the text put in: typing appends.
    type("s");
    EXPECT_EQ(view().find().query, "greens");
}

TEST_F(FindOverlayTest, PressesOnTheBarLeaveTheTerminalsSelectionAlone) {
    feed("keep this selected\r\n");
    keys("ctrl-shift-f");
    type("keep");
    view_->update(app(), [](TerminalView& v, ::ui::Context<TerminalView>& cx) { v.select_all(cx); });
    settle();
    ASSERT_TRUE(view().selected_text().has_value());
    for (const char* id : {kFindWholeWordId, kFindNextId, kFindCaseSensitiveId}) {
        click(id);
        EXPECT_TRUE(view().selected_text().has_value()) << id;
        EXPECT_FALSE(window_->is_focused(view().focus_handle())) << id;
    }
}

TEST_F(FindOverlayTest, ButtonsExplainThemselvesAfterTheKitsDelay) {
    feed("hint\r\n");
    keys("ctrl-shift-f");
    type("hint");  // matches, so the chevrons are enabled and answer the pointer
    struct Case {
        const char* button;
        const char* hint;
    };
    const Case cases[] = {{kFindCaseSensitiveId, "Case insensitive search"},
                          {kFindWholeWordId, "Whole word search"},
                          {kFindPreviousId, "Previous match"},
                          {kFindNextId, "Next match"}};
    auto tree_text = [&] {
        std::string all;
        for (const ::ui::AutomationEntry& e : window_->automation_tree()) all += e.text + "\n";
        return all;
    };
    for (const Case& c : cases) {
        surface().simulate_input(::ui::MouseMoveEvent{element(c.button)->bounds.center(), std::nullopt, {}});
        settle();
        test_.advance_clock(std::chrono::milliseconds(800));
        settle();
        EXPECT_NE(tree_text().find(c.hint), std::string::npos) << c.button;
    }
}

TEST_F(FindOverlayTest, TheCounterKeepsItsWidthAsTheFiguresChange) {
    // Proportional figures differ in width here, so equal counters show that tabular figures were asked for.
    ::ui::TextSystem& text = platform_.text_system();
    ::ui::TextRun run;
    run.len = 3;
    run.font = ::ui::font("Inter");
    const float one = text.shape_line("1/1", 12, std::span(&run, 1)).width;
    const float zero = text.shape_line("0/0", 12, std::span(&run, 1)).width;
    ASSERT_GT(std::abs(one - zero), 0.5f) << "the font's own figures are already tabular";

    feed("once\r\n");
    keys("ctrl-shift-f");
    type("once");
    ASSERT_EQ(text_of(kFindCounterId), "1/1");
    const float with_match = element(kFindCounterId)->bounds.size.width;
    set_query("never");
    ASSERT_EQ(text_of(kFindCounterId), "0/0");
    EXPECT_NEAR(element(kFindCounterId)->bounds.size.width, with_match, 0.01f);
}

}  // namespace
}  // namespace quorvane::components::terminal::testing
