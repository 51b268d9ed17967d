// Re-wrapping on a column change: the primary screen and its history reflow, the alternate screen does not, and
// the cursor stays on its character.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

void resize(TestTerm& t, std::size_t columns, std::size_t lines) {
    t.term.resize(TerminalSize{0, 0, static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(lines)});
}

// Starts at the topmost history line, which has a negative number, so rows come out oldest first
// with the screen last.
std::vector<std::string> all_lines(const TestTerm& t) {
    std::vector<std::string> out;
    const Grid& g = t.term.grid();
    for (std::int32_t line = g.topmost_line(); line <= g.bottommost_line(); ++line) out.push_back(t.line(line));
    return out;
}

TEST(Reflow, NarrowingWrapsAndWideningJoins) {
    TestTerm t(10, 4);
    t.feed("abcdefghij\r\nxy");
    resize(t, 4, 4);
    EXPECT_EQ(all_lines(t), (std::vector<std::string>{"abcd", "efgh", "ij", "xy"}));
    EXPECT_TRUE(t.term.grid()[0].wrapped());
    EXPECT_TRUE(t.term.grid()[1].wrapped());
    EXPECT_FALSE(t.term.grid()[2].wrapped());
    // Points are line then column, both from zero: the cursor sits just after "xy" on the fourth
    // row.
    EXPECT_EQ(t.cursor(), (Point{3, 2}));
    resize(t, 10, 4);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"abcdefghij", "xy", "", ""}));
    EXPECT_EQ(t.cursor(), (Point{1, 2}));
}

TEST(Reflow, CursorStaysOnItsCharacter) {
    TestTerm t(10, 3);
    t.feed("hello\r\nworld\x1b[2;4H");  // on the second 'l' of "world"
    // At three columns "world" splits into "wor" and "ld", so the cursor's column 3 becomes column
    // 0 of the second piece.
    resize(t, 3, 3);
    const Point p = t.cursor();
    EXPECT_EQ(t.term.grid()[p.line][p.column].ch, U'l');
    EXPECT_EQ(t.line(p.line), "ld");
    resize(t, 10, 3);
    // The line is compared with itself, so this pins only the column; the next check identifies
    // the row by its text.
    EXPECT_EQ(t.cursor(), (Point{t.cursor().line, 3}));
    EXPECT_EQ(t.line(t.cursor().line), "world");
}

TEST(Reflow, PendingWrapContinuesOnTheSameLogicalLine) {
    TestTerm t(10, 3);
    // Exactly fills the row, leaving the wrap pending. The resize must carry that state over, or
    // "k" would overwrite "j" or start an unrelated line that widening could not join.
    t.feed("abcdefghij");
    resize(t, 5, 3);
    t.feed("k");
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"abcde", "fghij", "k"}));
    resize(t, 20, 3);
    EXPECT_EQ(t.line(0), "abcdefghijk");
    t.feed("l");
    EXPECT_EQ(t.line(0), "abcdefghijkl");
}

TEST(Reflow, HistoryIsReflowedToo) {
    TestTerm t(6, 2);
    t.feed("aaaaaabb\r\nc\r\nd\r\ne");
    // History: "aaaaaa"(wrapped) "bb" "c"; screen: "d" "e".
    ASSERT_EQ(t.term.grid().history_size(), 3u);
    resize(t, 8, 2);
    EXPECT_EQ(all_lines(t), (std::vector<std::string>{"aaaaaabb", "c", "d", "e"}));
    // The wrapped text now needs three rows and the other three lines one each: four rows go to
    // history and two stay on screen.
    resize(t, 3, 2);
    EXPECT_EQ(all_lines(t), (std::vector<std::string>{"aaa", "aaa", "bb", "c", "d", "e"}));
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"d", "e"}));
}

TEST(Reflow, NarrowingPushesTopLinesIntoHistoryToKeepTheCursorLine) {
    TestTerm t(6, 3);
    t.feed("111111\r\n222222\r\n$ ");
    // Both six-character lines split in two, giving five rows with the prompt. Three fit, so the
    // top two go to history.
    resize(t, 3, 3);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"222", "222", "$"}));
    EXPECT_EQ(t.term.grid().history_size(), 2u);
    EXPECT_EQ(t.cursor(), (Point{2, 2}));
}

TEST(Reflow, WideningPullsHistoryBack) {
    TestTerm t(3, 3);
    t.feed("111111\r\n222222\r\n$ ");
    ASSERT_EQ(t.term.grid().history_size(), 2u);
    // The five rows join into three, which just fill the screen, so history must end up empty.
    resize(t, 6, 3);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"111111", "222222", "$"}));
    EXPECT_EQ(t.term.grid().history_size(), 0u);
    EXPECT_EQ(t.cursor(), (Point{2, 2}));
}

TEST(Reflow, WideCharacterMovesWholeToTheNextRow) {
    TestTerm t(6, 3);
    t.feed("abcd\xe4\xb8\xad");
    // The wide character needs columns 4 and 5, but only column 4 is left. That cell becomes a
    // filler and the pair moves down together.
    resize(t, 5, 3);
    const Grid& g = t.term.grid();
    EXPECT_EQ(t.line(0), "abcd");
    EXPECT_TRUE(g[0][4].has(flag::kLeadingWideCharSpacer));
    EXPECT_TRUE(g[0].wrapped());
    EXPECT_EQ(t.line(1), "\u4e2d");
    EXPECT_TRUE(g[1][0].has(flag::kWideChar));
    EXPECT_TRUE(g[1][1].has(flag::kWideCharSpacer));
    resize(t, 6, 3);
    // The filler must vanish on joining, or a blank would stay between "d" and the wide character.
    EXPECT_EQ(t.line(0), "abcd\u4e2d");
    EXPECT_FALSE(g[0][4].has(flag::kLeadingWideCharSpacer));
}

TEST(Reflow, ZeroWidthCharactersTravelWithTheirCell) {
    TestTerm t(6, 3);
    t.feed("abcde\xcc\x81");
    // The "e" goes from column 4 of the first row to column 1 of the second, and its accent must
    // be re-attached there.
    resize(t, 3, 3);
    EXPECT_EQ(t.line(1), "de\u0301");
}

TEST(Reflow, ColoursSurviveAndTrailingBlanksAreNotWrapped) {
    TestTerm t(8, 3);
    t.feed("\x1b[31mab\x1b[0m");
    resize(t, 4, 3);
    EXPECT_EQ(t.term.grid()[0][1].fg, Color::make_named(1));
    // The six untouched cells after "ab" are not content; counting them would wrap the row and add
    // an empty one.
    EXPECT_FALSE(t.term.grid()[0].wrapped());
    EXPECT_EQ(t.line(1), "");
}

TEST(Reflow, AlternateScreenIsCutNotReflowed) {
    TestTerm t(10, 3);
    t.feed("primary-xx\x1b[?1049h\x1b[Habcdefghij");
    resize(t, 5, 3);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"abcde", "", ""}));
    // The primary screen was hidden during the resize, yet comes back already wrapped at five
    // columns.
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.line(0), "prima");
    EXPECT_EQ(t.line(1), "ry-xx");
}

TEST(Reflow, LinesOnlyResizeKeepsCursorOnScreen) {
    TestTerm t(5, 4);
    t.feed("1\r\n2\r\n3\r\n4");
    resize(t, 5, 2);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(t.term.grid().history_size(), 2u);
    EXPECT_EQ(t.cursor(), (Point{1, 1}));
    // Growing takes the two lines back from history, so the cursor moves down by two with its
    // text.
    resize(t, 5, 4);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(t.cursor(), (Point{3, 1}));
}

TEST(Reflow, ShrinkingLinesDropsBlankLinesBelowTheCursorFirst) {
    TestTerm t(5, 4);
    t.feed("a");
    resize(t, 5, 2);
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"a", ""}));
    // The cursor is on the top row, so the two lines lost come from the blank ones below and
    // nothing scrolls off.
    EXPECT_EQ(t.term.grid().history_size(), 0u);
}

TEST(Reflow, ZeroSizeBecomesOneByOne) {
    TestTerm t(0, 0);
    EXPECT_EQ(t.term.columns(), 1u);
    EXPECT_EQ(t.term.screen_lines(), 1u);
    t.feed("abc");
    resize(t, 0, 0);
    EXPECT_EQ(t.term.columns(), 1u);
}

TEST(Reflow, HistoryCapHoldsAfterNarrowing) {
    Config config;
    config.scrolling_history = 3;
    TestTerm t(4, 2, config);
    t.feed("aaaa\r\nbbbb\r\ncccc\r\ndddd\r\n");
    // Four lines of four characters become eight rows, plus the empty cursor row. Two stay on
    // screen, so seven would be in history without the cap.
    resize(t, 2, 2);
    EXPECT_LE(t.term.grid().history_size(), 3u);
    EXPECT_EQ(t.cursor().line, 1);
}

}  // namespace
}  // namespace terminal_engine::testing
