// The terminal view's scrollbar over its history (its metrics, the thumb and the wheel moving the display offset)
// and its right-click menu (opened at the pointer, replaced by the next right-click, its entries running the view's
// actions, and mouse reporting keeping the right button for the program).

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "terminal_ui/view/terminal_view.hpp"
#include "terminal_view_fixture.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/context_menu/context_menu_view.hpp"

namespace terminal_ui::testing {
namespace {

// Looking up the bounds of this id doubles as the test for whether the scrollbar is shown: the
// lookup is empty when the strip is not drawn.
const ui::ElementId kStrip("terminal-scrollbar-strip");

class TerminalViewChromeTest : public TerminalViewFixture {
protected:
    // "line 0" .. "line <count - 1>", one per row.
    void feed_lines(int count) {
        std::string out;
        // The line break after the last line leaves the cursor on a row of its own, so a screen of
        // N rows is exactly full after N - 1 lines and the next one pushes a line into the
        // history.
        for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
        feed(out);
    }
    runtime::ScrollState scroll() { return terminal().scroll_state(); }
    // Without a newline, find returns npos and substr yields the whole text, so a single row works
    // as well.
    std::string top_row() { return view().screen_text().substr(0, view().screen_text().find('\n')); }

    // The menu takes two frames to appear and take the focus; the clock does not move, so nothing closes.
    void right_click(ui::Point<float> at) {
        input(ui::MouseDownEvent{ui::MouseButton::right, at, {}, 1});
        input(ui::MouseUpEvent{ui::MouseButton::right, at, {}, 1});
        window_->refresh();
        settle();
        window_->refresh();
        settle();
    }
    // The index counts menu rows from the top, separators included. An empty result means that the
    // row is not on screen, which the tests use to check that an entry is absent.
    std::optional<ui::Bounds> entry(std::size_t index) {
        return window_->bounds_for_id(ui::ElementId("context-menu-entry", index));
    }
    // Clicks a row of the open menu and lets it close.
    void choose(std::size_t index) {
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // the call still run and may fail as a consequence.
        const auto row = entry(index);
        ASSERT_TRUE(row.has_value()) << "no menu row " << index;
        surface().simulate_click(row->center());
        settle();
        // The menu closes only after its dismiss delay and the test clock stands still by itself,
        // so it has to be moved on before a later step can start without the menu.
        test_.advance_clock(ui_primitives::context_menu::kDismissDelay);
        settle();
    }
    std::optional<std::string> clipboard() {
        auto item = ui::read_from_clipboard(app());
        if (!item) return std::nullopt;
        return item->text;
    }
};

TEST_F(TerminalViewChromeTest, MetricsFollowTheHistoryAndTheDisplayOffset) {
    open_view();
    const auto rows = view().grid_metrics()->lines;
    const float line = view().grid_metrics()->cell_height;
    // One line fewer than the rows, because the cursor takes the last row.
    feed_lines(rows - 1);  // the screen is full, nothing has left it yet
    EXPECT_EQ(scroll().history_size, 0u);
    EXPECT_FALSE(window_->bounds_for_id(kStrip).has_value()) << "no scrollbar without history";

    feed_lines(6);  // the screen's first lines move into the history
    const std::size_t history = scroll().history_size;
    ASSERT_GT(history, 0u);
    const auto metrics = *view().scrollbar_metrics();
    EXPECT_FLOAT_EQ(metrics.viewport_height, static_cast<float>(rows) * line);
    EXPECT_FLOAT_EQ(metrics.content_height, static_cast<float>(rows + history) * line);
    EXPECT_FLOAT_EQ(metrics.scroll_position, static_cast<float>(history) * line) << "the live screen is the bottom";

    const auto strip = window_->bounds_for_id(kStrip);
    ASSERT_TRUE(strip.has_value());
    const auto grid = *view().grid_bounds();
    const float right_padding = view().config().padding.right;
    EXPECT_FLOAT_EQ(strip->size.width, view::kScrollbarLaneWidth);
    EXPECT_FLOAT_EQ(strip->right(), grid.right() - right_padding) << "in the lane at the padded right edge";
    EXPECT_FLOAT_EQ(strip->size.height, metrics.viewport_height);

    with_view([](TerminalView& v) { v.terminal().scroll_display(2); });
    // The display offset counts lines up from the live screen, while the scroll position counts
    // down from the oldest line, so scrolling back by 2 lowers the position by 2 lines.
    EXPECT_FLOAT_EQ(view().scrollbar_metrics()->scroll_position, static_cast<float>(history - 2) * line);
}

TEST_F(TerminalViewChromeTest, TheThumbTakesTheThemesColoursButKeepsTheTerminalsShape) {
    namespace scrollbar = ui_primitives::vertical_scrollbar;
    struct Case {
        const char* name;
        std::optional<scrollbar::VerticalScrollbarStyle> theme;
        ui::Hsla expected;
    };
    scrollbar::VerticalScrollbarStyle theme;
    theme.thumb_color = {0, 1, 0.5f, 0.5f};
    // Width and inset are deliberately different from the 8 and 4 pixels expected below, so that a
    // theme's shape leaking through would be noticed.
    theme.width = 20;  // the terminal's lane decides the shape
    theme.inset = 0;
    const Case cases[] = {
        {"no theme: faint white", std::nullopt, {0, 0, 1, 0.18f}},
        {"a theme's idle colour", theme, theme.thumb_color},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_view();
        if (c.theme)
            with_view([&](TerminalView& v) { v.set_scrollbar_style_provider([t = *c.theme](ui::App&) { return t; }); });
        feed_lines(view().grid_metrics()->lines + 10);
        test_.advance_clock(std::chrono::milliseconds(100));  // past the fade-in
        window_->refresh();
        settle();
        const ui::Bounds strip = *window_->bounds_for_id(kStrip);
        std::optional<ui::Quad> thumb;
        // The thumb has no id to look up, so it is found by its place: a quad with some width
        // lying wholly inside the strip. If several match, the one painted last is taken.
        for (const ui::Primitive& p : window_->scene().primitives()) {
            const auto* q = std::get_if<ui::Quad>(&p);
            if (q && q->bounds.size.width > 0 && q->bounds.left() >= strip.left() &&
                q->bounds.right() <= strip.right() && q->bounds.top() >= strip.top() &&
                q->bounds.bottom() <= strip.bottom())
                thumb = *q;
        }
        ASSERT_TRUE(thumb.has_value());
        EXPECT_FLOAT_EQ(thumb->bounds.size.width, 8);
        EXPECT_FLOAT_EQ(thumb->bounds.left(), strip.left() + 4);
        EXPECT_FLOAT_EQ(thumb->background.solid.h, c.expected.h);
        EXPECT_FLOAT_EQ(thumb->background.solid.s, c.expected.s);
        EXPECT_FLOAT_EQ(thumb->background.solid.l, c.expected.l);
        EXPECT_NEAR(thumb->background.solid.a, c.expected.a, 1e-4);
        // Both are dropped so that the next case opens a new window and view instead of carrying
        // on with the colours and history of this one.
        window_.reset();
        view_.reset();
    }
}

TEST_F(TerminalViewChromeTest, DraggingTheThumbToTheTopShowsTheOldestLineAndBackToTheBottomTheLiveScreen) {
    open_view();
    const auto rows = view().grid_metrics()->lines;
    feed_lines(rows + 40);
    const std::size_t history = scroll().history_size;
    ASSERT_GT(history, 0u);
    const ui::Bounds strip = *window_->bounds_for_id(kStrip);
    // At the live screen the thumb (at least 24 px long) sits at the bottom of the strip.
    const ui::Point<float> on_thumb{strip.center().x, strip.bottom() - 10};

    input(ui::MouseDownEvent{ui::MouseButton::left, on_thumb, {}, 1});
    // The pointer goes 200 pixels past the end of the strip. The drag must go on outside it and
    // stop at the oldest line, where the display offset equals the history size.
    surface().simulate_mouse_move({on_thumb.x, strip.top() - 200}, ui::MouseButton::left);
    settle();
    input(ui::MouseUpEvent{ui::MouseButton::left, {on_thumb.x, strip.top() - 200}, {}, 1});
    EXPECT_EQ(scroll().display_offset, history);
    EXPECT_EQ(top_row(), "line 0");
    EXPECT_FLOAT_EQ(view().scrollbar_metrics()->scroll_position, 0);
    EXPECT_EQ(take_written(), "") << "the thumb is not the program's to hear";

    // The thumb now rests at the top, so it has to be grabbed there for the way back; pressing at
    // the old point could miss it.
    const ui::Point<float> top_thumb{strip.center().x, strip.top() + 10};
    input(ui::MouseDownEvent{ui::MouseButton::left, top_thumb, {}, 1});
    surface().simulate_mouse_move({top_thumb.x, strip.bottom() + 200}, ui::MouseButton::left);
    settle();
    input(ui::MouseUpEvent{ui::MouseButton::left, {top_thumb.x, strip.bottom() + 200}, {}, 1});
    EXPECT_EQ(scroll().display_offset, 0u);
}

TEST_F(TerminalViewChromeTest, TheWheelOverTheScrollbarScrollsTheHistory) {
    open_view();
    feed_lines(view().grid_metrics()->lines + 20);
    const std::size_t history = scroll().history_size;
    const float line = view().grid_metrics()->cell_height;
    const ui::Bounds strip = *window_->bounds_for_id(kStrip);

    // A positive vertical amount scrolls towards older lines, one line per unit: 3 gives a display
    // offset of 3, and the position drops from the bottom by as many line heights.
    surface().simulate_scroll(strip.center(), {0, 3}, true);
    settle();
    EXPECT_EQ(scroll().display_offset, 3u);
    EXPECT_FLOAT_EQ(view().scrollbar_metrics()->scroll_position, static_cast<float>(history - 3) * line);
}

TEST_F(TerminalViewChromeTest, RightClickOpensTheMenuAtThePointerAndASecondOneReplacesIt) {
    open_view();
    feed("hello\r\n");
    const ui::Point<float> first = cell_center(10, 2);
    right_click(first);
    ASSERT_TRUE(view().context_menu().is_open());
    // Kept so that the second right-click can be told apart: a different entity id means that a
    // new menu was built, not that the first one was moved.
    const auto opened = view().context_menu().open_view();
    auto row = entry(0);
    ASSERT_TRUE(row.has_value());
    // The first row starts a little inside the menu's own edge, so the check allows up to 20
    // pixels right of and below the pointer rather than an exact match.
    EXPECT_GE(row->left(), first.x);
    EXPECT_LT(row->left(), first.x + 20) << "the menu hangs from the pointer";
    EXPECT_GE(row->top(), first.y);
    EXPECT_LT(row->top(), first.y + 20);
    EXPECT_EQ(take_written(), "") << "without mouse reporting the program hears nothing";

    const ui::Point<float> second = cell_center(40, 10);
    right_click(second);
    ASSERT_TRUE(view().context_menu().is_open());
    EXPECT_NE(view().context_menu().open_view()->entity_id(), opened->entity_id());
    row = entry(0);
    ASSERT_TRUE(row.has_value());
    EXPECT_GE(row->left(), second.x);
    EXPECT_LT(row->left(), second.x + 20);
    EXPECT_GE(row->top(), second.y);
    EXPECT_LT(row->top(), second.y + 20);
}

// The row order is part of what is tested: 0 is Copy, 1 Paste, 2 Select All and 3 Clear. Adding or
// moving an entry means changing the indices here and in the link tests.
TEST_F(TerminalViewChromeTest, EntriesRunTheViewsActions) {
    open_view();
    feed("alpha beta\r\n");
    const ui::Point<float> at = cell_center(30, 5);

    // Copy is disabled without a selection: choosing it leaves the clipboard alone.
    ui::write_to_clipboard(app(), ui::ClipboardItem{"before", false});
    right_click(at);
    choose(0);
    EXPECT_EQ(clipboard(), "before");

    right_click(at);
    choose(2);  // Select All
    ASSERT_TRUE(view().selected_text().has_value());
    EXPECT_NE(view().selected_text()->find("alpha beta"), std::string::npos);

    // Opening the menu again must leave the selection made by Select All in place; if the
    // right-click cleared it, Copy would be disabled and the clipboard would keep its old value.
    right_click(at);
    choose(0);  // Copy
    ASSERT_TRUE(clipboard().has_value());
    EXPECT_NE(clipboard()->find("alpha beta"), std::string::npos);

    ui::write_to_clipboard(app(), ui::ClipboardItem{"pasted", false});
    // Discards what has been written so far, so that the text found below can only come from the
    // paste.
    take_written();
    right_click(at);
    choose(1);  // Paste
    EXPECT_NE(take_written().find("pasted"), std::string::npos);

    // Fills more than a screen so that Clear has both visible lines and history to remove.
    feed_lines(view().grid_metrics()->lines + 5);
    ASSERT_GT(scroll().history_size, 0u);
    right_click(at);
    choose(3);  // Clear
    EXPECT_EQ(scroll().history_size, 0u);
    EXPECT_EQ(view().screen_text().find("line"), std::string::npos);
    // With the history gone the content is exactly one screen high, which leaves nothing to scroll
    // and therefore no strip.
    EXPECT_FLOAT_EQ(view().scrollbar_metrics()->content_height, view().scrollbar_metrics()->viewport_height);
    EXPECT_FALSE(window_->bounds_for_id(kStrip).has_value()) << "the scrollbar goes with the history";
}

// The link begins at column 6, after "go to ", so column 8 of row 0 is on it, while column 30 of
// row 3 is on an empty cell.
TEST_F(TerminalViewChromeTest, OverALinkTheMenuOffersToOpenAndCopyIt) {
    open_view();
    feed("go to https://example.com now\r\n");
    right_click(cell_center(30, 3));
    EXPECT_FALSE(entry(5).has_value()) << "no link entries away from a link";

    // After Clear: a separator (row 4), "Open Link" (5) and "Copy Link" (6).
    right_click(cell_center(8, 0));
    choose(6);
    EXPECT_EQ(clipboard(), "https://example.com");
    // Copying must not open the link as a side effect; the list is still empty before the second
    // menu chooses Open Link.
    EXPECT_TRUE(platform_.opened_urls().empty());

    right_click(cell_center(8, 0));
    choose(5);
    EXPECT_EQ(platform_.opened_urls(), std::vector<std::string>{"https://example.com"});
}

// Column 8 is the colon after "file", so the click is on the link. A file link goes to the file
// manager as a plain path without its scheme, and nothing is passed on as a URL to open.
TEST_F(TerminalViewChromeTest, OpenLinkOnAFileRevealsTheFile) {
    open_view();
    feed("see file:///etc/hostname\r\n");
    right_click(cell_center(8, 0));
    choose(5);
    EXPECT_TRUE(platform_.opened_urls().empty());
    EXPECT_EQ(platform_.revealed_paths(), std::vector<std::string>{"/etc/hostname"});
}

TEST_F(TerminalViewChromeTest, WithMouseReportingTheRightButtonGoesToTheProgram) {
    open_view();
    // Mode 1000 turns on reporting of button presses and releases, and mode 1006 selects the SGR
    // form of the reports, which the expected bytes below rely on.
    feed("\x1b[?1000h\x1b[?1006h");
    take_written();
    right_click(cell_center(3, 1));
    EXPECT_FALSE(view().context_menu().is_open());
    // In an SGR report 2 is the right button and the coordinates count from 1, so cell (3, 1)
    // becomes 4;2. The final M marks the press and the m the release, one report for each of the
    // two events sent.
    EXPECT_EQ(take_written(), "\x1b[<2;4;2M\x1b[<2;4;2m");
}

}  // namespace
}  // namespace terminal_ui::testing
