// The render cache: full rebuilds when its keys change, copy-on-write replacement of damaged cells, the painted
// selection and the find flags of the cells.

#include "terminal_ui/view/render_cache.hpp"

#include <gtest/gtest.h>

#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

using grid::TerminalGridPaintDamage;
using testing::TerminalFixture;
using DamageKind = TerminalGridPaintDamage::Kind;

struct Frame {
    Frame() : fixture(10, 5) {}
    RenderCacheInputs inputs() {
        const auto scroll = fixture.terminal->scroll_state();
        return RenderCacheInputs{*fixture.terminal, config, selection, find, 10, 5, scroll.display_offset};
    }
    // One frame: the damage taken from the terminal, then the refresh.
    TerminalGridPaintDamage draw() { return cache.refresh(inputs(), fixture.terminal->take_damage_snapshot()); }
    // A frame in which nothing was damaged.
    TerminalGridPaintDamage draw_undamaged() { return cache.refresh(inputs(), std::vector<runtime::DamagedLine>{}); }
    const grid::CellRenderInfo& cell(std::size_t column, std::size_t row) {
        return (*(*cache.render_rows)[row])[column];
    }

    TerminalFixture fixture;
    TerminalConfig config;
    TerminalViewSelection selection;
    FindState find;
    TerminalRenderCache cache;
};

TEST(RenderCacheTest, FirstFrameBuildsEveryCell) {
    Frame f;
    f.fixture.feed("\x1b[31mab\x1b[0m c");
    EXPECT_EQ(f.draw().kind, DamageKind::Full);
    ASSERT_EQ(f.cache.render_rows->size(), 5u);
    for (const auto& row : *f.cache.render_rows) EXPECT_EQ(row->size(), 10u);
    EXPECT_EQ(f.cell(0, 0).character, U'a');
    EXPECT_EQ(f.cell(0, 0).foreground.to_rgba().to_u32(), 0xcc6666ffu);
    EXPECT_EQ(f.cell(3, 0).character, U'c');
    EXPECT_EQ(f.cell(3, 0).row, 0u);
    EXPECT_EQ(f.cell(7, 4).column, 7u);
    EXPECT_EQ(f.cell(7, 4).row, 4u);
    EXPECT_TRUE(f.cell(7, 4).default_background);
    EXPECT_EQ(f.cache.render_cache_columns, 10u);
}

TEST(RenderCacheTest, OutputDamagingOneCellReplacesThatCellOnly) {
    Frame f;
    f.fixture.feed("hello\r\nworld");
    f.draw();
    const grid::SharedRenderRows earlier = f.cache.render_rows;  // a previous frame still holds these

    f.fixture.feed("\x1b[1;2Ha");  // overwrite the "e" of row 0; the cursor leaves row 1
    const auto damage = f.draw();
    ASSERT_EQ(damage.kind, DamageKind::Spans);
    ASSERT_TRUE(damage.spans);
    ASSERT_FALSE(damage.spans->empty());
    for (const auto& span : *damage.spans) EXPECT_LE(span.row, 1u);
    EXPECT_EQ(f.cell(1, 0).character, U'a');
    EXPECT_EQ((*(*earlier)[0])[1].character, U'e');  // the earlier frame's row was copied, not changed
    EXPECT_TRUE((*f.cache.render_rows)[0] != (*earlier)[0]);
    for (std::size_t row = 2; row < 5; ++row)  // untouched rows are shared
        EXPECT_TRUE((*f.cache.render_rows)[row] == (*earlier)[row]) << row;

    // A frame without damage keeps everything and reports nothing.
    const auto rows = f.cache.render_rows;
    EXPECT_EQ(f.draw_undamaged().kind, DamageKind::None);
    EXPECT_TRUE(f.cache.render_rows == rows);
}

TEST(RenderCacheTest, RowsNoEarlierFrameHoldsChangeInPlace) {
    Frame f;
    f.fixture.feed("hello");
    f.draw();
    const auto* row = (*f.cache.render_rows)[0].get();
    f.fixture.feed("\x1b[1;1Hj");
    EXPECT_EQ(f.draw().kind, DamageKind::Spans);
    EXPECT_TRUE((*f.cache.render_rows)[0].get() == row);
    EXPECT_EQ(f.cell(0, 0).character, U'j');
}

TEST(RenderCacheTest, KeysThatForceAFullRebuild) {
    Frame f;
    f.fixture.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf");
    f.draw();
    EXPECT_EQ(f.draw_undamaged().kind, DamageKind::None);

    f.selection.selection_revision++;  // any selection change
    EXPECT_EQ(f.draw().kind, DamageKind::Full);
    f.find.revision++;
    EXPECT_EQ(f.draw().kind, DamageKind::Full);
    ASSERT_TRUE(f.fixture.terminal->scroll_display(1));  // a new display offset
    EXPECT_EQ(f.draw().kind, DamageKind::Full);
    EXPECT_EQ(f.cell(0, 0).character, U'a');
    f.cache.reset();  // palette or bold colours changed
    EXPECT_TRUE(f.cache.render_rows->empty());
    EXPECT_EQ(f.draw().kind, DamageKind::Full);
}

TEST(RenderCacheTest, PaintedSelectionInReadingOrder) {
    Frame f;
    f.fixture.feed("0123456789abcdefghij0123456789klmnopqrst");
    f.selection.selection = TerminalViewportSelection{5, 3, 2, 1};
    f.selection.selection_kind = SelectionKind::BlankArea;  // painted from the view's copy
    f.draw();
    for (std::size_t row = 0; row < 5; ++row)
        for (std::size_t column = 0; column < 10; ++column) {
            const bool want = (row == 1 && column >= 2) || row == 2 || (row == 3 && column <= 5);
            EXPECT_EQ(f.cell(column, row).selected, want) << column << "," << row;
        }
}

TEST(RenderCacheTest, FindFlagsMarkCurrentAndOtherMatches) {
    Frame f;
    f.fixture.feed("ab ab ab");
    f.find.open = true;
    f.find.matches = {{0, 0, 0, 1}, {0, 3, 0, 4}, {0, 6, 0, 7}};
    f.find.current_match = 1;
    f.draw();
    for (std::size_t column = 0; column < 10; ++column) {
        const bool in_match = column % 3 != 2 && column < 8;
        EXPECT_EQ(f.cell(column, 0).current_match, column == 3 || column == 4) << column;
        EXPECT_EQ(f.cell(column, 0).other_match, in_match && column != 3 && column != 4) << column;
    }

    // Damage that lands on a match keeps its flag.
    f.fixture.feed("\x1b[1;4HA");
    EXPECT_EQ(f.draw().kind, DamageKind::Spans);
    EXPECT_TRUE(f.cell(3, 0).current_match);
    EXPECT_EQ(f.cell(3, 0).character, U'A');
}

}  // namespace
}  // namespace terminal_ui::view
