// Row texts of grid lines: blanks, wide characters, hidden and control cells, soft wraps, content ends, and the
// search for a row by its text.

#include "terminal_ui/view/line_text.hpp"

#include <gtest/gtest.h>

#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

namespace flag = terminal_engine::flag;
using testing::TerminalFixture;

std::u32string as_u32(const RowText& text) { return std::u32string(text.begin(), text.end()); }

// A grid of 6 columns, 3 screen lines and one history line, cells set by hand.
terminal_engine::Grid sample_grid() {
    terminal_engine::Grid grid(6, 3, 10);
    grid[0][0].ch = U'a';
    grid[0][1].ch = 0x1b;  // a control character stored in a cell
    grid[0][2].ch = U'\u5b57';
    grid[0][2].flags |= flag::kWideChar;
    grid[0][3].ch = U' ';
    grid[0][3].flags |= flag::kWideCharSpacer;
    grid[0][4].ch = U'h';
    grid[0][4].flags |= flag::kHidden;
    grid[0][5].ch = 0;
    grid[1][0].ch = U'b';
    grid[1][5].ch = U'\u0085';  // whitespace
    grid[1][5].flags |= flag::kWrapline;
    grid[2][4].ch = U'x';
    grid[2][5].ch = U' ';
    grid[2][5].flags |= flag::kWideCharSpacer | flag::kLeadingWideCharSpacer;
    grid[2][5].flags |= flag::kWrapline;
    return grid;
}

TEST(LineTextTest, CellsReadAsCharactersSpacesOrTheSpacerMarker) {
    const auto grid = sample_grid();
    const auto text = grid_line_text(grid, 0, 6);
    ASSERT_TRUE(text);
    EXPECT_EQ(as_u32(*text), (std::u32string{U'a', U' ', U'\u5b57', kSpacerMarker, U' ', U' '}));

    // Leading spacer (a wide character pushed to the next line) reads as a space.
    const auto leading = grid_line_text(grid, 2, 6);
    ASSERT_TRUE(leading);
    EXPECT_EQ((*leading)[5], U' ');

    // A width beyond the grid's columns pads with spaces; a narrower one cuts.
    const auto wider = grid_line_text(grid, 0, 8);
    ASSERT_TRUE(wider);
    EXPECT_EQ(wider->size(), 8u);
    EXPECT_EQ((*wider)[7], U' ');
    EXPECT_EQ(as_u32(*grid_line_text(grid, 0, 3)), (std::u32string{U'a', U' ', U'\u5b57'}));
}

TEST(LineTextTest, ValidLinesSpanHistoryAndScreen) {
    terminal_engine::Grid grid(4, 3, 10);
    EXPECT_FALSE(grid_line_text(grid, -1, 4));  // no history yet
    grid.scroll_up(0, 3, 1, terminal_engine::Cell{});
    ASSERT_EQ(grid.history_size(), 1u);
    EXPECT_TRUE(grid_line_text(grid, -1, 4));
    EXPECT_FALSE(grid_line_text(grid, -2, 4));
    EXPECT_TRUE(grid_line_text(grid, 2, 4));
    EXPECT_FALSE(grid_line_text(grid, 3, 4));  // the screen line count itself
    EXPECT_FALSE(grid_line_soft_wraps(grid, 3, 4));
    EXPECT_FALSE(grid_line_content_end_col(grid, 3, 4));
}

TEST(LineTextTest, SoftWrapsAndContentEnds) {
    const auto grid = sample_grid();
    EXPECT_EQ(grid_line_soft_wraps(grid, 0, 6), false);
    EXPECT_EQ(grid_line_soft_wraps(grid, 1, 6), true);
    EXPECT_EQ(grid_line_soft_wraps(grid, 1, 5), false);  // the flag sits on the grid's last column only
    EXPECT_EQ(grid_line_soft_wraps(grid, 1, 0), std::nullopt);

    EXPECT_EQ(grid_line_content_end_col(grid, 0, 6), 3u);  // after the wide character's left half
    EXPECT_EQ(grid_line_content_end_col(grid, 1, 6), 1u);  // trailing U+0085 is whitespace
    EXPECT_EQ(grid_line_content_end_col(grid, 2, 6), 5u);
    terminal_engine::Grid blank(4, 2, 0);
    EXPECT_EQ(grid_line_content_end_col(blank, 0, 4), 0u);
}

TEST(LineTextTest, BlanksAreUnicodeWhiteSpaceAndTheSpacer) {
    for (char32_t c : {U' ', U'\u0085', U'\u3000', kSpacerMarker})
        EXPECT_TRUE(is_blank(c)) << std::hex << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'\u200b', U'\ufeff', U'a'})
        EXPECT_FALSE(is_blank(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(LineTextTest, TerminalRowsFollowTheDisplayOffset) {
    TerminalFixture f(8, 3);
    f.feed("one\r\ntwo\r\nthree\r\nfour");  // "one" scrolls into history
    EXPECT_EQ(normalized_row_text(*f.terminal, 0), "two");
    EXPECT_EQ(as_u32(row_text_from_terminal(*f.terminal, -1, 4)), U"    ");
    EXPECT_EQ(as_u32(row_text_from_terminal(*f.terminal, 7, 4)), U"    ");  // below the screen
    ASSERT_TRUE(f.terminal->scroll_display(1));
    EXPECT_EQ(normalized_row_text(*f.terminal, 0), "one");
    EXPECT_EQ(normalized_row_text(*f.terminal, 2), "three");
}

TEST(LineTextTest, NormalizedTextDropsSpacersAndTrailingBlanks) {
    TerminalFixture f(8, 2);
    f.feed("a\xe5\xad\x97 b  ");
    EXPECT_EQ(normalized_row_text(*f.terminal, 0), "a\xe5\xad\x97 b");
    EXPECT_EQ(normalized_row_text(*f.terminal, 1), "");
}

TEST(LineTextTest, RowsAreFoundByTextNearestFirstUpperOnATie) {
    TerminalFixture f(6, 9);
    f.feed("x\r\ny\r\nz\r\nsame\r\nq\r\nr\r\ns\r\nsame\r\nt");
    struct Case {
        std::size_t near;
        std::string text;
        std::optional<std::size_t> row;
    };
    const std::vector<Case> cases = {
        {5, "same", 3},  // rows 3 and 7 are both two away: the upper wins
        {6, "same", 7},        {3, "same", 3}, {0, "q", 4}, {0, "absent", std::nullopt},
        {8, "", std::nullopt},  // no blank row on this screen
    };
    for (const Case& c : cases) EXPECT_EQ(viewport_row_for_line_text(*f.terminal, c.near, c.text), c.row) << c.text;
    TerminalFixture blank(6, 4);
    blank.feed("a");
    EXPECT_EQ(viewport_row_for_line_text(*blank.terminal, 0, ""), 1u);
}

}  // namespace
}  // namespace terminal_ui::view
