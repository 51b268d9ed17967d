// Selections of every kind, their text, and anchors that follow the text as lines scroll into history.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// A selection is built from two anchors, stored on the terminal, and read back as text or as a
// range. The table covers the selection kinds on text that stays still. The anchor tests then feed
// more output after the selection is set, so its line numbers must shift with the text, or the
// selection must go once that text is lost. The last tests check clipping to the grid and the walk
// over history and screen rows that such ranges refer to.
struct SelectionCase {
    const char* name;
    // Only the width varies, because it decides where lines wrap; the test body fixes the height
    // at four lines.
    std::size_t columns;
    std::string input;
    SelectionType type;
    // A cell plus the half of it that was hit. The side decides whether the cell itself is taken,
    // so two anchors can lie on neighbouring cells and still enclose nothing.
    Anchor start;
    Anchor end;
    // No value means that nothing is selected, which is different from an empty string.
    std::optional<std::string> text;
};

class SelectionTextTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTextTest, GivesText) {
    const auto& c = GetParam();
    TestTerm t(c.columns, 4);
    t.feed(c.input);
    Selection s(c.type, c.start.point, c.start.side);
    // The constructor places the first anchor and update() moves the second, which may lie before
    // the first.
    s.update(c.end.point, c.end.side);
    t.term.selection = s;
    EXPECT_EQ(t.term.selection_text(), c.text);
}

constexpr Side kL = Side::Left;
constexpr Side kR = Side::Right;

// From the left half of column 1 to the right half of column 3 takes columns 1 to 3, "ell"; from
// the right half of 1 to the left half of 2 takes none. A soft wrap joins rows without a newline,
// while a hard break adds one after trimming blanks. Line selections also end in a newline. Block
// selections cut the same columns from each row: columns 1 to 3 of "xy" leave just "y". Either
// half of a wide character selects all of it.
const SelectionCase kSelectionCases[] = {
    {"SimpleWithinLine", 12, "hello world", SelectionType::Simple, {{0, 1}, kL}, {{0, 3}, kR}, "ell"},
    {"SimpleSingleCell", 12, "hello", SelectionType::Simple, {{0, 4}, kL}, {{0, 4}, kR}, "o"},
    {"SimpleSameAnchorIsEmpty", 12, "hello", SelectionType::Simple, {{0, 2}, kL}, {{0, 2}, kL}, std::nullopt},
    {"SimpleTouchingHalvesEmpty", 12, "hello", SelectionType::Simple, {{0, 1}, kR}, {{0, 2}, kL}, std::nullopt},
    {"SimpleBackwardsIncludesBothEnds", 12, "hello world", SelectionType::Simple, {{0, 4}, kR}, {{0, 1}, kL}, "ello"},
    {"SimpleAcrossHardLines", 12, "ab   \r\ncd", SelectionType::Simple, {{0, 0}, kL}, {{1, 11}, kR}, "ab\ncd"},
    {"SimpleAcrossSoftWrap", 4, "abcdefg", SelectionType::Simple, {{0, 2}, kL}, {{1, 1}, kR}, "cdef"},
    {"SimpleWideCharOnce",
     12,
     "a\xe4\xb8\xad"
     "b",
     SelectionType::Simple,
     {{0, 0}, kL},
     {{0, 3}, kR},
     "a\u4e2d"
     "b"},
    {"SimpleFromSpacerHalfTakesWideChar",
     12,
     "a\xe4\xb8\xad"
     "b",
     SelectionType::Simple,
     {{0, 2}, kL},
     {{0, 3}, kR},
     "\u4e2d"
     "b"},
    {"SimpleKeepsCombiningMarks", 12, "e\xcc\x81t", SelectionType::Simple, {{0, 0}, kL}, {{0, 1}, kR}, "e\u0301t"},
    {"SemanticWord", 20, "foo bar(baz) q", SelectionType::Semantic, {{0, 5}, kL}, {{0, 5}, kR}, "bar"},
    {"SemanticInsideBrackets", 20, "foo bar(baz) q", SelectionType::Semantic, {{0, 9}, kL}, {{0, 9}, kR}, "baz"},
    {"SemanticOnSeparator", 20, "foo bar(baz) q", SelectionType::Semantic, {{0, 7}, kL}, {{0, 7}, kR}, "("},
    {"SemanticAcrossSoftWrap", 5, "x abcdefgh y", SelectionType::Semantic, {{1, 1}, kL}, {{1, 1}, kR}, "abcdefgh"},
    {"SemanticUrlWhole",
     40,
     "see https://ex.org/a?b=1&c=2 ok",
     SelectionType::Semantic,
     {{0, 12}, kL},
     {{0, 12}, kR},
     "https://ex.org/a?b=1&c=2"},
    {"SemanticAddressWithPort",
     30,
     "ssh 10.0.0.5:22 now",
     SelectionType::Semantic,
     {{0, 6}, kL},
     {{0, 6}, kR},
     "10.0.0.5:22"},
    {"SemanticPathAndUser",
     30,
     "cd ~/src/app.cpp, me@host.",
     SelectionType::Semantic,
     {{0, 5}, kL},
     {{0, 5}, kR},
     "~/src/app.cpp"},
    {"SemanticStopsAtQuotes", 30, "x='a.b' y", SelectionType::Semantic, {{0, 4}, kL}, {{0, 4}, kR}, "a.b"},
    {"SemanticSpansTwoWords", 20, "one two three", SelectionType::Semantic, {{0, 1}, kL}, {{0, 5}, kR}, "one two"},
    {"SemanticOnWideSpacer",
     12,
     "x \xe4\xb8\xad\xe6\x96\x87 y",
     SelectionType::Semantic,
     {{0, 3}, kL},
     {{0, 3}, kR},
     "\u4e2d\u6587"},
    {"LinesEndsWithNewline", 12, "first\r\nsecond", SelectionType::Lines, {{1, 3}, kL}, {{1, 3}, kR}, "second\n"},
    {"LinesTakeWholeWrappedLine", 4, "abcdefg\r\nz", SelectionType::Lines, {{1, 0}, kL}, {{1, 0}, kR}, "abcdefg\n"},
    {"BlockTrimsAndJoins",
     10,
     "abcdef\r\nxy\r\n123456",
     SelectionType::Block,
     {{0, 1}, kL},
     {{2, 3}, kR},
     "bcd\ny\n234"},
    {"BlockReversedColumns", 10, "abcdef\r\n123456", SelectionType::Block, {{0, 3}, kR}, {{1, 1}, kL}, "bcd\n234"},
    {"BlockEmptyWhenNoColumns", 10, "abcdef", SelectionType::Block, {{0, 2}, kL}, {{1, 2}, kL}, std::nullopt},
};

// Case names become test names, so they must stay unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, SelectionTextTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelectionAnchors, FollowTextIntoHistory) {
    TestTerm t(10, 3);
    t.feed("one\r\ntwo\r\nthree");
    Selection s(SelectionType::Simple, {1, 0}, Side::Left);
    s.update({1, 2}, Side::Right);
    t.term.selection = s;
    t.feed("\r\nfour\r\nfive");
    ASSERT_TRUE(t.term.selection.has_value());
    EXPECT_EQ(t.term.selection->start.point.line, -1);
    EXPECT_EQ(t.term.selection_text(), "two");
}

TEST(SelectionAnchors, DroppedWhenTextLeavesHistory) {
    Config config;
    config.scrolling_history = 1;
    TestTerm t(10, 2, config);
    t.feed("one\r\ntwo");
    Selection s(SelectionType::Simple, {0, 0}, Side::Left);
    s.update({0, 2}, Side::Right);
    t.term.selection = s;
    t.feed("\r\nthree");
    // One scroll puts "one" into the single history line, where it is still selectable; the next
    // scroll pushes it out for good.
    EXPECT_EQ(t.term.selection_text(), "one");
    t.feed("\r\nfour");
    EXPECT_FALSE(t.term.selection.has_value());
}

TEST(SelectionAnchors, FollowScrollInsideRegionAndDropWhenScrolledOut) {
    TestTerm t(10, 4);
    t.feed("top\r\na\r\nb\r\nbottom\x1b[2;3r");
    Selection s(SelectionType::Simple, {2, 0}, Side::Left);
    s.update({2, 0}, Side::Right);
    t.term.selection = s;
    t.feed("\x1b[3;1H\n");  // region scrolls up by one: "b" moves to line 1
    ASSERT_TRUE(t.term.selection.has_value());
    EXPECT_EQ(t.term.selection_text(), "b");
    // "b" is on the region's top line, so this scroll drops it although the screen line above
    // stays put.
    t.feed("\n");
    EXPECT_FALSE(t.term.selection.has_value());
}

TEST(SelectionAnchors, EraseSavedLinesDropsOnlySelectionsInHistory) {
    TestTerm t(10, 2);
    t.feed("1\r\n2\r\n3");
    Selection on_screen(SelectionType::Simple, {1, 0}, Side::Left);
    on_screen.update({1, 0}, Side::Right);
    t.term.selection = on_screen;
    t.feed("\x1b[3J");
    EXPECT_TRUE(t.term.selection.has_value());
    t.feed("\r\n4");
    // Starts on "2" in history and ends on "3" on the screen. Having one end in the erased part is
    // enough to lose the whole selection.
    Selection in_history(SelectionType::Simple, {-1, 0}, Side::Left);
    in_history.update({0, 0}, Side::Right);
    t.term.selection = in_history;
    t.feed("\x1b[3J");
    EXPECT_FALSE(t.term.selection.has_value());
}

TEST(SelectionAnchors, SelectAllCoversHistoryAndScreen) {
    TestTerm t(10, 2);
    t.feed("1\r\n2\r\n3\r\n4");
    const Grid& g = t.term.grid();
    Selection s(SelectionType::Simple, {g.topmost_line(), 0}, Side::Left);
    // The right half of the last column includes the final cell. The blanks after each digit are
    // still trimmed, and no newline follows the last line.
    s.update({g.bottommost_line(), g.columns() - 1}, Side::Right);
    t.term.selection = s;
    EXPECT_EQ(t.term.selection_text(), "1\n2\n3\n4");
}

TEST(SelectionRangeTest, ClippedToTheGrid) {
    TestTerm t(10, 2);
    t.feed("ab\r\ncd");
    // Both ends lie outside a two-line grid without history. Clipping moves them to the grid's
    // corners rather than keeping their columns: column 3 becomes 0 at the top, and column 0
    // becomes 9 at the bottom.
    Selection s(SelectionType::Simple, {-5, 3}, Side::Left);
    s.update({9, 0}, Side::Right);
    const auto range = s.to_range(t.term.grid(), kDefaultWordCharacters);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->start, (Point{0, 0}));
    EXPECT_EQ(range->end, (Point{1, 9}));
    // A range wholly above the grid has nothing to clip to, so there is no result instead of an
    // empty one.
    Selection above(SelectionType::Simple, {-5, 0}, Side::Left);
    above.update({-4, 0}, Side::Right);
    EXPECT_FALSE(above.to_range(t.term.grid(), kDefaultWordCharacters).has_value());
}

TEST(GridLines, WalkHistoryAndScreenWithWrapFlags) {
    TestTerm t(4, 2);
    t.feed("abcdef\r\nxy\r\nz");
    const Grid& g = t.term.grid();
    std::vector<std::pair<std::string, bool>> seen;
    for (std::int32_t line = g.topmost_line(); line <= g.bottommost_line(); ++line)
        seen.emplace_back(line_text(g, line), g.line(line).soft_wraps());
    // Only "abcd" carries the wrap flag, because "ef" continues it; the other rows end in a hard
    // break or at the end of the input. Two of the four rows are history.
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, bool>>{{"abcd", true}, {"ef", false}, {"xy", false}, {"z", false}}));
    EXPECT_EQ(g.total_lines(), 4u);
    EXPECT_EQ(g.history_size(), 2u);
}

}  // namespace
}  // namespace terminal_engine::testing
