// Printing, cursor movement, erasing, scroll regions, insert/delete, charsets, tabs and wide characters, checked
// as the screen text and cursor a stream leaves behind.

#include <gtest/gtest.h>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

// Escape streams run through a fresh terminal, and the tests compare what they leave behind. A
// table of cases covers whatever shows in the text and cursor: each entry gives a size, an input
// and the expected result, and one parameterized test runs them all. Colours, cell flags, wrap
// flags and the switch between primary and alternate screen do not show in that text, so separate
// tests read the grid or the mode directly.
struct ScreenCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::size_t columns;
    std::size_t lines;
    // Built from a plain string literal, so a NUL byte would cut the stream short.
    std::string input;
    // One entry per screen line, blank lines included, since the vectors must match in length.
    // Trailing blanks are left out: "abc" stands for a whole ten-column row.
    std::vector<std::string> screen;
    Point cursor;
};

// Has no state of its own; the test body builds a terminal for each case, so modes, margins and
// tab stops cannot leak from one case to the next.
class ScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, LeavesExpectedScreenAndCursor) {
    const auto& c = GetParam();
    TestTerm t(c.columns, c.lines);
    t.feed(c.input);
    EXPECT_EQ(t.screen(), c.screen);
    EXPECT_EQ(t.cursor().line, c.cursor.line);
    EXPECT_EQ(t.cursor().column, c.cursor.column);
}

const ScreenCase kScreenCases[] = {
    {"PlainText", 10, 3, "hello", {"hello", "", ""}, {0, 5}},
    {"CrLf", 10, 3, "ab\r\ncd", {"ab", "cd", ""}, {1, 2}},
    {"LfKeepsColumn", 10, 3, "ab\ncd", {"ab", "  cd", ""}, {1, 4}},
    {"WrapAtLastColumn", 5, 3, "abcdefg", {"abcde", "fg", ""}, {1, 2}},
    {"PendingWrapHoldsCursor", 5, 3, "abcde", {"abcde", "", ""}, {0, 4}},
    {"PendingWrapCancelledByCr", 5, 3, "abcde\rX", {"Xbcde", "", ""}, {0, 1}},
    {"NoWrapModeOverwritesLast", 5, 2, "\x1b[?7labcdefg", {"abcdg", ""}, {0, 4}},
    {"ScrollAtBottom", 5, 2, "a\r\nb\r\nc", {"b", "c"}, {1, 1}},
    {"Backspace", 10, 1, "abc\b\bX", {"aXc"}, {0, 2}},
    {"Tab", 20, 1, "a\tb", {"a       b"}, {0, 9}},
    {"TabStopsClearedAndSet", 20, 1, "\x1b[3g  \x1bH\rx\ty", {"x y"}, {0, 3}},
    {"BackTab", 20, 1, "\x1b[20G\x1b[2Zx", {"        x"}, {0, 9}},
    {"CursorPosition", 10, 4, "\x1b[3;4Hx", {"", "", "   x", ""}, {2, 4}},
    {"CursorPositionClamped", 5, 3, "\x1b[99;99Hx", {"", "", "    x"}, {2, 4}},
    {"CursorRelativeMoves", 10, 5, "\x1b[3;3H\x1b[A\x1b[2C\x1b[B\x1b[Dx", {"", "", "   x", "", ""}, {2, 4}},
    {"CnlCpl", 10, 4, "abc\x1b[2Ex\x1b[Fy", {"abc", "y", "x", ""}, {1, 1}},
    {"ChaVpa", 10, 4, "\x1b[5G\x1b[3dx", {"", "", "    x", ""}, {2, 5}},
    {"EraseLineRight", 10, 1, "abcdef\x1b[4G\x1b[K", {"abc"}, {0, 3}},
    {"EraseLineLeft", 10, 1, "abcdef\x1b[3G\x1b[1K", {"   def"}, {0, 2}},
    {"EraseLineAll", 10, 1, "abcdef\x1b[2K", {""}, {0, 6}},
    {"EraseBelow", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[J", {"aaaaa", "bb", ""}, {1, 2}},
    {"EraseAbove", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[1J", {"", "   bb", "ccccc"}, {1, 2}},
    {"EraseAll", 5, 3, "aaaaa\r\nbbbbb\x1b[2J", {"", "", ""}, {1, 4}},
    {"EraseChars", 10, 1, "abcdef\x1b[2G\x1b[3X", {"a   ef"}, {0, 1}},
    {"InsertChars", 10, 1, "abcdef\x1b[2G\x1b[2@", {"a  bcdef"}, {0, 1}},
    {"DeleteChars", 10, 1, "abcdef\x1b[2G\x1b[2P", {"adef"}, {0, 1}},
    {"InsertMode", 10, 1, "abc\x1b[1G\x1b[4hXY\x1b[4l", {"XYabc"}, {0, 2}},
    {"InsertLines", 5, 4, "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L", {"a", "", "b", "c"}, {1, 0}},
    {"DeleteLines", 5, 4, "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[2M", {"a", "d", "", ""}, {1, 0}},
    {"ScrollRegionLinefeed", 5, 4, "\x1b[2;3r\x1b[1;1Ht\x1b[2;1Ha\r\nb\r\nc", {"t", "b", "c", ""}, {2, 1}},
    {"ScrollRegionKeepsOutsideLines", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\n", {"1", "3", "", "4"}, {2, 0}},
    {"ScrollUpDown", 5, 3, "a\r\nb\r\nc\x1b[S", {"b", "c", ""}, {2, 1}},
    {"ScrollDown", 5, 3, "a\r\nb\r\nc\x1b[T", {"", "a", "b"}, {2, 1}},
    {"ReverseIndexAtTop", 5, 3, "a\r\nb\x1b[H\x1bM", {"", "a", "b"}, {0, 0}},
    {"OriginMode", 10, 5, "\x1b[2;4r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", {"", "x", "", "y", ""}, {3, 1}},
    {"SaveRestoreCursor",
     10,
     3,
     "ab\x1b"
     "7\x1b[3;5Hc\x1b"
     "8d",
     {"abd", "", "    c"},
     {0, 3}},
    {"RepeatLastChar", 10, 1, "x\x1b[3b", {"xxxx"}, {0, 4}},
    {"DecSpecialGraphics", 10, 1, "\x1b(0qx\x1b(Bq", {"\u2500\u2502q"}, {0, 3}},
    {"ShiftOutCharset", 10, 1, "\x1b)0a\x0eq\x0fq", {"a\u2500q"}, {0, 3}},
    {"DecAlignment", 3, 2, "\x1b[2;3H\x1b#8", {"EEE", "EEE"}, {0, 0}},
    // The region 2-3 is gone after the alignment fill: a line feed on line 3 moves on instead of scrolling.
    {"DecAlignmentResetsMargins", 3, 4, "\x1b[2;3r\x1b#8\x1b[3;1H\nx", {"EEE", "EEE", "EEE", "xEE"}, {3, 1}},
    {"DecAlignmentHomesInOriginMode", 3, 4, "\x1b[2;3r\x1b[?6h\x1b#8x", {"xEE", "EEE", "EEE", "EEE"}, {0, 1}},
    // Switching screens keeps the region 2-3 in both directions.
    {"MarginsKeptOnAltEntry", 5, 4, "\x1b[2;3r\x1b[?1049h\x1b[1;1Ht\x1b[2;1Ha\r\nb\r\nc", {"t", "b", "c", ""}, {2, 1}},
    {"MarginsKeptOnAltExit", 5, 4, "\x1b[?1049h\x1b[2;3r\x1b[?1049lt\x1b[2;1Ha\r\nb\r\nc", {"t", "b", "c", ""}, {2, 1}},
    {"MarginsKeptOnAlt47", 5, 4, "\x1b[2;3r\x1b[?47h\x1b[2;1Ha\r\nb\r\nc", {"", "b", "c", ""}, {2, 1}},
    {"Utf8", 10, 1, "h\xc3\xa9llo \xe2\x82\xac", {"h\u00e9llo \u20ac"}, {0, 7}},
    {"InvalidUtf8Replaced",
     10,
     1,
     "a\xff"
     "b\xe2\x82"
     "c",
     {"a\uFFFDb\uFFFDc"},
     {0, 5}},
    {"WideChars",
     10,
     1,
     "a\xe4\xb8\xad"
     "b",
     {"a\u4e2db"},
     {0, 4}},
    {"WideCharWrapsWhole", 4, 2, "abc\xe4\xb8\xad", {"abc", "\u4e2d"}, {1, 2}},
    {"OverwriteWideHalfClearsOther", 10, 1, "\xe4\xb8\xad\xe4\xb8\xad\x1b[2Gx", {" x\u4e2d"}, {0, 2}},
    {"CombiningMark", 10, 1, "e\xcc\x81x", {"e\u0301x"}, {0, 2}},
    {"InsertModeOnWideSpacerBreaksThePair",
     10,
     1,
     "\xe4\xb8\xad"
     "ab\b\b\b\x1b[4hx",
     {" x ab"},
     {0, 2}},
    {"InsertModeShiftsCombiningMarks", 10, 1, "e\xcc\x81x\x1b[1G\x1b[4hy", {"ye\u0301x"}, {0, 1}},
    {"CombiningAfterWide", 10, 1, "\xe4\xb8\xad\xcc\x81", {"\u4e2d\u0301"}, {0, 2}},
    {"EmojiIsWide", 10, 1, "\xf0\x9f\x98\x80x", {"\U0001F600x"}, {0, 3}},
    {"C0InsideCsi", 10, 2, "\x1b[2\nC", {"", ""}, {1, 2}},
    {"CancelAbortsSequence", 10, 1, "\x1b[3\x18x", {"x"}, {0, 1}},
    {"C1AsUtf8",
     10,
     2,
     "a\xc2\x85"
     "b",
     {"a", "b"},
     {1, 1}},
    {"LineFeedNewLineMode", 10, 2, "\x1b[20hab\ncd", {"ab", "cd"}, {1, 2}},
    {"ResetClearsScreen",
     10,
     2,
     "abc\x1b[31m\x1b"
     "cx",
     {"x", ""},
     {0, 1}},
    {"HugeCountsClamp", 5, 3, "ab\x1b[65535C\x1b[65535Bx\x1b[65535D\x1b[65535Ay", {"yb", "", "    x"}, {0, 1}},
    {"EraseCharsPastLineEnd", 5, 1, "abcde\x1b[3G\x1b[99X", {"ab"}, {0, 2}},
    {"InsertCharsAtLastColumn", 5, 1, "abcde\x1b[5G\x1b[3@", {"abcd"}, {0, 4}},
    {"DeleteMoreThanRemain", 5, 1, "abcde\x1b[2G\x1b[99P", {"a"}, {0, 1}},
    {"InsertLinesMoreThanRegion", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1b[99L", {"1", "", "", "4"}, {1, 0}},
    {"ZeroWidthThenOverwrite", 5, 1, "e\xcc\x81\x1b[1Ga", {"a"}, {0, 1}},
    {"RepeatWideCharacter", 10, 1, "\xe4\xb8\xad\x1b[2b", {"\u4e2d\u4e2d\u4e2d"}, {0, 6}},
    {"SoftResetRestoresWrapKeepsScreen", 10, 2, "ab\x1b[?7l\x1b[!pcdefghijk", {"abcdefghij", "k"}, {1, 1}},
    {"InvalidRegionIgnored", 5, 3, "\x1b[3;2r\x1b[3;1H\nx", {"", "", "x"}, {2, 1}},
};

// The lambda turns the name field into the test name; without it GoogleTest would number the
// cases, and a failure would not say which stream broke.
INSTANTIATE_TEST_SUITE_P(Streams, ScreenTest, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenAttributes, SgrSetsPenOfPrintedCells) {
    struct Case {
        // Parameters only; the loop adds the introducer in front and the final "m" behind.
        const char* sgr;
        // Compared as a whole, so a flag that is set without being asked for fails the case too.
        std::uint16_t flags;
        Color fg;
        Color bg;
    };
    // Named colours count from the base code: 31 gives 1, and the bright codes go on from 8, so 91
    // gives 9 and 107 gives 15. The colon form of an RGB colour is accepted with or without the
    // empty field after the 2. In "38;2;1;2;3;1" the colour must take exactly three components,
    // leaving the last 1 to mean bold; taking too few or too many would change both results.
    const Case cases[] = {
        {"1", flag::kBold, kDefaultForeground, kDefaultBackground},
        {"2;3", flag::kDim | flag::kItalic, kDefaultForeground, kDefaultBackground},
        {"4", flag::kUnderline, kDefaultForeground, kDefaultBackground},
        {"4:3", flag::kUndercurl, kDefaultForeground, kDefaultBackground},
        {"21", flag::kDoubleUnderline, kDefaultForeground, kDefaultBackground},
        {"5;7;8;9", flag::kBlink | flag::kInverse | flag::kHidden | flag::kStrikeout, kDefaultForeground,
         kDefaultBackground},
        {"1;22", 0, kDefaultForeground, kDefaultBackground},
        {"31;42", 0, Color::make_named(1), Color::make_named(2)},
        {"91;107", 0, Color::make_named(9), Color::make_named(15)},
        {"38;5;196", 0, Color::make_indexed(196), kDefaultBackground},
        {"38:5:21", 0, Color::make_indexed(21), kDefaultBackground},
        {"48;2;1;2;3", 0, kDefaultForeground, Color::make_rgb({1, 2, 3})},
        {"38:2::10:20:30", 0, Color::make_rgb({10, 20, 30}), kDefaultBackground},
        {"38:2:10:20:30", 0, Color::make_rgb({10, 20, 30}), kDefaultBackground},
        {"31;39;41;49", 0, kDefaultForeground, kDefaultBackground},
        {"1;4;31;0", 0, kDefaultForeground, kDefaultBackground},
        {"38;2;1;2;3;1", flag::kBold, Color::make_rgb({1, 2, 3}), kDefaultBackground},
    };
    for (const auto& c : cases) {
        // A new terminal per case, since pen attributes persist from one sequence to the next.
        TestTerm t(10, 1);
        t.feed(std::string("\x1b[") + c.sgr + "mx");
        const Cell& cell = t.term.grid()[0][0];
        EXPECT_EQ(cell.flags, c.flags) << c.sgr;
        EXPECT_EQ(cell.fg, c.fg) << c.sgr;
        EXPECT_EQ(cell.bg, c.bg) << c.sgr;
    }
}

TEST(ScreenAttributes, WideCharacterCellsAreFlagged) {
    TestTerm t(4, 2);
    // The wide character needs two cells and only column 3 is free. That cell is marked as filler,
    // row 0 counts as wrapped, and the pair starts row 1.
    t.feed("abc\xe4\xb8\xad");
    const Grid& g = t.term.grid();
    EXPECT_TRUE(g[0][3].has(flag::kLeadingWideCharSpacer));
    EXPECT_TRUE(g[0].wrapped());
    EXPECT_TRUE(g[1][0].has(flag::kWideChar));
    EXPECT_TRUE(g[1][1].has(flag::kWideCharSpacer));
    EXPECT_FALSE(g[1].wrapped());
}

TEST(ScreenAttributes, EraseUsesCurrentBackground) {
    TestTerm t(4, 1);
    t.feed("ab\x1b[44m\x1b[2K");
    // Column 3 was never printed on, so its colour can only come from the erase, which fills with
    // the pen's current background.
    EXPECT_EQ(t.term.grid()[0][3].bg, Color::make_named(4));
}

TEST(ScreenAttributes, SoftWrapFlagOnlyOnContinuedLines) {
    TestTerm t(3, 3);
    // "d" makes row 0 continue on row 1. "xyz" also fills its row, but nothing follows it, so a
    // pending wrap alone must not set the flag.
    t.feed("abcd\r\nxyz");
    EXPECT_TRUE(t.term.grid()[0].wrapped());
    EXPECT_FALSE(t.term.grid()[1].wrapped());
    EXPECT_FALSE(t.term.grid()[2].wrapped());
}

TEST(AltScreen, SwitchKeepsPrimaryAndRestoresCursor) {
    TestTerm t(10, 3);
    t.feed("primary\x1b[?1049h");
    EXPECT_TRUE(contains(t.term.mode(), TermMode::AltScreen));
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"", "", ""}));
    // Moves the cursor and writes on the alternate screen, so the later checks prove that leaving
    // it brings back both the old text and the saved position after "primary".
    t.feed("\x1b[2;1Halt");
    EXPECT_EQ(t.line(1), "alt");
    t.feed("\x1b[?1049l");
    EXPECT_FALSE(contains(t.term.mode(), TermMode::AltScreen));
    EXPECT_EQ(t.screen(), (std::vector<std::string>{"primary", "", ""}));
    EXPECT_EQ(t.cursor().column, 7u);
    EXPECT_EQ(t.cursor().line, 0);
}

TEST(AltScreen, KeepsNoHistory) {
    TestTerm t(5, 2);
    // Four lines on a two-line screen scroll two off the top, and on the alternate screen these
    // are discarded.
    t.feed("\x1b[?1049h1\r\n2\r\n3\r\n4");
    EXPECT_EQ(t.term.grid().history_size(), 0u);
    t.feed("\x1b[?1049l");
    // The primary screen is active again here, so this also shows that the discarded lines did not
    // end up in its history.
    EXPECT_EQ(t.term.grid().history_size(), 0u);
}

}  // namespace
}  // namespace terminal_engine::testing
