// History on the primary screen, the display offset, erasing saved lines and damage tracking.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// Feeds short numbered lines into small terminals and checks which lines end up in history, what
// the view shows and what is reported as damaged. The number on a line identifies it after
// scrolling. Line indexes are relative to the screen: 0 is its top row, -1 the newest history
// line, and larger negative numbers are older. The damage tests call reset_damage() first wherever
// earlier output or the creation of the terminal would hide the effect being checked.
std::string numbered_lines(int from, int to) {
    std::string s;
    // The line break goes before each number but the first, so the last line stays on the bottom
    // row and does not scroll.
    for (int i = from; i <= to; ++i) s += (i == from ? "" : "\r\n") + std::to_string(i);
    return s;
}

TEST(History, LinesScrolledOffTheTopAreKept) {
    TestTerm t(5, 3);
    t.feed(numbered_lines(1, 5));
    EXPECT_EQ(t.term.grid().history_size(), 2u);
    EXPECT_EQ(t.line(-2), "1");
    EXPECT_EQ(t.line(-1), "2");
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"3", "4", "5"}));
}

TEST(History, RingDropsOldestAtCapacity) {
    Config config;
    config.scrolling_history = 4;
    TestTerm t(5, 2, config);
    // Twenty lines on two rows push 18 off the top; with room for four, 15 to 18 remain.
    t.feed(numbered_lines(1, 20));
    EXPECT_EQ(t.term.grid().history_size(), 4u);
    EXPECT_EQ(t.line(-4), "15");
    EXPECT_EQ(t.line(-1), "18");
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"19", "20"}));
}

TEST(History, NoneWhenConfiguredEmpty) {
    Config config;
    config.scrolling_history = 0;
    TestTerm t(5, 2, config);
    t.feed(numbered_lines(1, 5));
    EXPECT_EQ(t.term.grid().history_size(), 0u);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"4", "5"}));
}

TEST(History, ScrollRegionAtTopFeedsHistoryAndKeepsLinesBelow) {
    TestTerm t(5, 3);
    // The region covers rows 1 and 2 and starts at the top of the screen, so the two lines it
    // scrolls out, 1 and 2, are saved while "stat" on row 3 stays put.
    t.feed("\x1b[3;1Hstat\x1b[1;2r\x1b[1;1H" + numbered_lines(1, 4));
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"3", "4", "stat"}));
    EXPECT_EQ(t.term.grid().history_size(), 2u);
    EXPECT_EQ(t.line(-1), "2");
}

TEST(History, ScrollRegionBelowTopFeedsNoHistory) {
    TestTerm t(5, 3);
    t.feed("top\x1b[2;3r\x1b[2;1H" + numbered_lines(1, 4));
    EXPECT_EQ(t.term.grid().history_size(), 0u);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"top", "3", "4"}));
}

TEST(History, EraseDisplayMovesScreenIntoHistory) {
    TestTerm t(5, 4);
    // Only the two rows holding text move to history; the empty rows below them do not, hence 2
    // and not 4.
    t.feed("a\r\nb\x1b[2J");
    EXPECT_EQ(t.term.grid().history_size(), 2u);
    EXPECT_EQ(t.line(-2), "a");
    EXPECT_EQ(t.line(-1), "b");
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"", "", "", ""}));
}

TEST(History, EraseSavedLinesDropsHistoryAndResetsOffset) {
    TestTerm t(5, 2);
    t.feed(numbered_lines(1, 6));
    // Four lines are in history, so the view really is scrolled back by 3 before the erase;
    // otherwise the offset check would prove nothing.
    ASSERT_TRUE(t.term.scroll_display(3));
    t.feed("\x1b[3J");
    EXPECT_EQ(t.term.grid().history_size(), 0u);
    EXPECT_EQ(t.term.grid().display_offset(), 0u);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"5", "6"}));
}

// A user's "clear": history and every line but the cursor's go, and that line moves to the top with the cursor.
TEST(History, ClearScrollbackAndScreenKeepsOnlyTheCursorLineOnTop) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> screen;
        Point cursor;
    };
    // In the first case six lines on four rows leave 3 to 6 visible, and the prompt overwrites the
    // 5. The cursor keeps its column, 8, which counts the trailing space that the expected screen
    // text leaves out.
    const Case cases[] = {
        {"cursor below the top, with history",
         numbered_lines(1, 6) + "\x1b[3;1Hprompt$ ",
         {"prompt$", "", "", ""},
         Point{0, 8}},
        {"cursor on the top line", "top$ \r\nbelow\x1b[1;6H", {"top$", "", "", ""}, Point{0, 5}},
        {"cursor on the bottom line", "a\r\nb\r\nc\r\nd$ ", {"d$", "", "", ""}, Point{0, 3}},
    };
    for (const auto& c : cases) {
        TestTerm t(10, 4);
        t.feed(c.input);
        Selection selection(SelectionType::Simple, Point{0, 0}, Side::Left);
        selection.update(Point{0, 2}, Side::Right);
        t.term.selection = selection;
        // A new terminal starts fully damaged, so this reset is what ties the later full damage to
        // the clear.
        t.term.reset_damage();
        t.term.clear_scrollback_and_screen();
        EXPECT_EQ(t.term.grid().history_size(), 0u) << c.name;
        EXPECT_EQ(t.screen(), c.screen) << c.name;
        EXPECT_EQ(t.cursor(), c.cursor) << c.name;
        EXPECT_FALSE(t.term.selection.has_value()) << c.name;
        EXPECT_TRUE(t.term.damage().full) << c.name;
    }
}

TEST(DisplayOffset, ClampedToHistory) {
    TestTerm t(5, 2);
    t.feed(numbered_lines(1, 4));
    // The return value tells whether the offset changed: asking for 3 with two history lines stops
    // at 2 and is true, while one more step is false.
    EXPECT_TRUE(t.term.scroll_display(3));
    EXPECT_EQ(t.term.grid().display_offset(), 2u);
    EXPECT_FALSE(t.term.scroll_display(1));
    EXPECT_TRUE(t.term.scroll_display(-1));
    EXPECT_EQ(t.term.grid().display_offset(), 1u);
    EXPECT_TRUE(t.term.scroll_to_bottom());
    EXPECT_FALSE(t.term.scroll_to_bottom());
    EXPECT_FALSE(t.term.scroll_display(-5));
}

TEST(DisplayOffset, ViewStaysOnItsLinesWhileOutputArrives) {
    TestTerm t(5, 2);
    t.feed(numbered_lines(1, 4));
    ASSERT_TRUE(t.term.scroll_display(1));  // the top visible line is "2"
    // Each new line raises the offset by one along with the history, 1 to 3, so the view keeps
    // showing the same text.
    t.feed("\r\n5\r\n6");
    EXPECT_EQ(t.term.grid().display_offset(), 3u);
    const auto top = -static_cast<std::int32_t>(t.term.grid().display_offset());
    EXPECT_EQ(t.line(top), "2");
}

TEST(Damage, FullAfterCreationThenPerLineSpans) {
    TestTerm t(10, 3);
    EXPECT_TRUE(t.term.damage().full);
    t.term.reset_damage();
    t.feed("\x1b[2;4Hab");
    const TermDamage d = t.term.damage();
    EXPECT_FALSE(d.full);
    // The text written, and the cursor's old cell (0,0) and new cell (1,5).
    EXPECT_EQ(d.lines, (std::vector<LineDamageBounds>{{0, 0, 0}, {1, 3, 5}}));
}

TEST(Damage, ResetLeavesOnlyTheCursor) {
    TestTerm t(10, 3);
    t.feed("x");
    t.term.reset_damage();
    // The cursor's cell is reported even after a reset: writing "x" left it in column 1.
    const TermDamage d = t.term.damage();
    EXPECT_FALSE(d.full);
    EXPECT_EQ(d.lines, (std::vector<LineDamageBounds>{{0, 1, 1}}));
}

TEST(Damage, FullOnDisplayScrollAndScreenSwitch) {
    TestTerm t(5, 2);
    t.feed(numbered_lines(1, 4));
    t.term.reset_damage();
    t.term.scroll_display(1);
    EXPECT_TRUE(t.term.damage().full);
    // Without this reset the full damage from scrolling the view would still stand when the screen
    // switch is checked.
    t.term.reset_damage();
    EXPECT_FALSE(t.term.damage().full);
    t.feed("\x1b[?1049h");
    EXPECT_TRUE(t.term.damage().full);
}

TEST(Damage, ScrollingDamagesTheRegion) {
    TestTerm t(5, 4);
    t.term.reset_damage();
    t.feed("\x1b[2;3r\x1b[3;1H\n");
    const TermDamage d = t.term.damage();
    EXPECT_FALSE(d.full);
    ASSERT_GE(d.lines.size(), 2u);
    bool line1 = false;
    bool line2 = false;
    for (const auto& l : d.lines) {
        if (l.line == 1 && l.left == 0 && l.right == 4) line1 = true;
        if (l.line == 2 && l.left == 0 && l.right == 4) line2 = true;
        EXPECT_NE(l.line, 3u);
    }
    EXPECT_TRUE(line1 && line2);
}

}  // namespace
}  // namespace terminal_engine::testing
