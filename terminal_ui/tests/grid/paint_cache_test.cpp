// The per-row draw-op cache: which rows a pass rebuilds, how a row's cells become background runs, text runs and
// geometric glyphs, and when shaped text is kept.

#include "terminal_ui/grid/paint_cache.hpp"

#include <gtest/gtest.h>

#include "terminal_ui/view/terminal_config.hpp"

namespace terminal_ui::grid {
namespace {

const ui::Hsla kWhite{0, 0, 1, 1};
const ui::Hsla kBlack{0, 0, 0, 1};
const ui::Hsla kRed{0, 1, 0.5f, 1};
const ui::Hsla kBlue{0.66f, 1, 0.5f, 1};

// Rows of default cells (white on the default black) holding the given texts, one character per cell.
SharedRenderRows rows_of(const std::vector<std::u32string>& lines, std::size_t columns) {
    auto rows = std::make_shared<RenderRows>();
    for (std::size_t r = 0; r < lines.size(); ++r) {
        auto row = std::make_shared<RenderRow>(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            CellRenderInfo& cell = (*row)[c];
            cell.column = c;
            cell.row = r;
            cell.foreground = kWhite;
            cell.background = kBlack;
            cell.default_background = true;
            cell.draw_glyph = true;
            cell.character = c < lines[r].size() ? lines[r][c] : U' ';
        }
        rows->push_back(std::move(row));
    }
    return rows;
}

RenderRow& row_of(SharedRenderRows& rows, std::size_t r) { return *(*std::const_pointer_cast<RenderRows>(rows))[r]; }

TerminalGridInputs inputs_for(SharedRenderRows rows, std::size_t columns) {
    TerminalGridInputs in;
    in.row_count = rows->size();
    in.rows = std::move(rows);
    in.damage = TerminalGridPaintDamage::full();
    in.font = view::terminal_font_with_fallbacks("Hack");
    in.font_size = 14;
    in.cell_width = 8;
    in.line_height = 16;
    in.columns = columns;
    in.background_color = kBlack;
    in.cursor_color = kWhite;
    in.selection_color = kBlue;
    in.find_highlight_color = kRed;
    in.current_match_color = kRed;
    return in;
}

const draw_op::Text& text_op(const CachedRowPaintOps& row, std::size_t i) {
    return std::get<draw_op::Text>(row.ops.at(i));
}

TEST(PaintCacheTest, WordsOfOneStyleShareATextRunAcrossSpaces) {
    // Spaces between words of one style join them into one run (one shaping for a line of words); trailing blanks
    // are left out, and a change of style after a space starts a new run after the space.
    auto rows = rows_of({U"ab cd  ", U"ab cd"}, 8);
    row_of(rows, 1)[3].bold = true;
    row_of(rows, 1)[4].bold = true;
    auto in = inputs_for(rows, 8);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    const auto& row = cache.cached_rows.at(0);
    ASSERT_EQ(row.ops.size(), 1u);
    EXPECT_EQ(*text_op(row, 0).text, "ab cd");
    EXPECT_EQ(text_op(row, 0).column, 0u);
    EXPECT_EQ(text_op(row, 0).cell_count, 5u);
    EXPECT_TRUE(row.background_runs.empty());
    EXPECT_EQ(row.shaped.size(), 1u);
    const auto& styled = cache.cached_rows.at(1);
    ASSERT_EQ(styled.ops.size(), 2u);
    EXPECT_EQ(*text_op(styled, 0).text, "ab");
    EXPECT_EQ(*text_op(styled, 1).text, "cd");
    EXPECT_EQ(text_op(styled, 1).column, 3u);
    EXPECT_TRUE(text_op(styled, 1).bold);
    ASSERT_TRUE(cache.regular_font && cache.bold_font);
    EXPECT_EQ(cache.regular_font->features, (std::vector<ui::FontFeature>{{"calt", 0}}));
    EXPECT_EQ(cache.bold_font->weight, ui::FontWeight::bold());
    EXPECT_EQ(cache.regular_font->weight, ui::FontWeight::normal());
}

TEST(PaintCacheTest, BatchesBreakOnStyleAndWideCharacters) {
    auto rows = rows_of({U"abcdefghij"}, 10);
    auto& row = row_of(rows, 0);
    row[2].bold = true;
    row[4].foreground = kRed;
    row[6].character = U'\u5b57';  // wide: its right half is not drawn and ends the batch
    row[7].draw_glyph = false;
    auto in = inputs_for(rows, 10);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    const auto& built = cache.cached_rows.at(0);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < built.ops.size(); ++i) texts.push_back(*text_op(built, i).text);
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "c", "d", "e", "f\xe5\xad\x97", "ij"}));
    EXPECT_TRUE(text_op(built, 1).bold);
    EXPECT_TRUE(same_color_bits(text_op(built, 3).color, kRed));
    EXPECT_EQ(text_op(built, 4).cell_count, 2u);
    EXPECT_EQ(text_op(built, 5).column, 8u);
}

TEST(PaintCacheTest, BackgroundRuns) {
    auto rows = rows_of({U"", U"", U""}, 8);
    for (std::size_t c = 2; c <= 5; ++c) {
        row_of(rows, 0)[c].background = kRed;
        row_of(rows, 0)[c].default_background = false;
    }
    // A default background that differs from the grid's (a theme change in flight) still paints; an almost
    // transparent one does not.
    row_of(rows, 1)[0].background = kBlue;
    row_of(rows, 1)[1].background = ui::Hsla{0, 1, 0.5f, 0.005f};
    row_of(rows, 1)[1].default_background = false;
    row_of(rows, 1)[7].background = kRed;
    row_of(rows, 1)[7].default_background = false;
    // Selected cells, one of them with a background of its own.
    row_of(rows, 2)[3].selected = true;
    row_of(rows, 2)[4].selected = true;
    row_of(rows, 2)[4].background = kRed;
    row_of(rows, 2)[4].default_background = false;

    for (const bool rounded : {false, true}) {
        auto in = inputs_for(rows, 8);
        if (rounded) in.selection_corner_radius = 6;
        TerminalGridPaintCache cache;
        cache.prepare_pass(in);
        const auto& first = cache.cached_rows[0].background_runs;
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].first, 2u);
        EXPECT_EQ(first[0].end, 6u);
        EXPECT_TRUE(same_color_bits(first[0].color, kRed));
        const auto& second = cache.cached_rows[1].background_runs;
        ASSERT_EQ(second.size(), 2u);
        EXPECT_TRUE(same_color_bits(second[0].color, kBlue));
        EXPECT_EQ(second[1].first, 7u);
        const auto& third = cache.cached_rows[2].background_runs;
        if (rounded) {
            EXPECT_TRUE(third.empty());  // the rounded outline paints them instead
        } else {
            ASSERT_EQ(third.size(), 1u);
            EXPECT_EQ(third[0].first, 3u);
            EXPECT_EQ(third[0].end, 5u);
            EXPECT_TRUE(same_color_bits(third[0].color, kBlue));
        }
    }
}

TEST(PaintCacheTest, GeometricGlyphsAndTheirNeighbours) {
    // Box drawing, a block, a rounded corner, a diagonal, a lone Braille pattern and a pair of them.
    auto in = inputs_for(rows_of({U"\u2500\u2588\u256d\u2571a \u28ff", U"\u28ff\u2800 \U0001fb00x"}, 8), 8);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    const auto& first = cache.cached_rows[0].ops;
    ASSERT_EQ(first.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<draw_op::Block>(first[0]));
    EXPECT_TRUE(std::holds_alternative<draw_op::Block>(first[1]));
    EXPECT_EQ(std::get<draw_op::Arc>(first[2]).character, U'\u256d');
    EXPECT_EQ(std::get<draw_op::Diagonal>(first[3]).column, 3u);
    EXPECT_EQ(*std::get<draw_op::Text>(first[4]).text, "a \xe2\xa3\xbf");  // the lone pattern: drawn by the font
    const auto& second = cache.cached_rows[1].ops;
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(std::get<draw_op::Block>(second[0]).geometry.count, 8u);    // next to U+2800: eight dots
    EXPECT_EQ(*std::get<draw_op::Text>(second[1]).text, "\xe2\xa0\x80");  // the blank pattern stays text
    EXPECT_EQ(std::get<draw_op::Block>(second[2]).geometry.count, 1u);    // a sextant
    EXPECT_EQ(*std::get<draw_op::Text>(second[3]).text, "x");
}

TEST(PaintCacheTest, GlyphColoursUnderTheBlockCursorAndOnMatches) {
    auto rows = rows_of({U"abcd"}, 4);
    row_of(rows, 0)[2].other_match = true;
    row_of(rows, 0)[3].current_match = true;
    auto in = inputs_for(rows, 4);
    in.cursor_shown = in.cursor_block = in.cursor_active = true;
    in.cursor_column = 1;
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    const auto& row = cache.cached_rows[0];
    ASSERT_EQ(row.ops.size(), 3u);
    EXPECT_TRUE(same_color_bits(text_op(row, 0).color, kWhite));
    EXPECT_TRUE(same_color_bits(text_op(row, 1).color, kBlack));
    EXPECT_TRUE(same_color_bits(text_op(row, 2).color, (ui::Hsla{0, 0, 0.08f, 1})));
    EXPECT_EQ(*text_op(row, 2).text, "cd");

    in.cursor_active = false;  // the blink's hidden phase: the letter keeps its colour
    cache.prepare_pass(in);
    EXPECT_TRUE(same_color_bits(text_op(cache.cached_rows[0], 0).color, kWhite));
    EXPECT_EQ(*text_op(cache.cached_rows[0], 0).text, "ab");
}

TEST(PaintCacheTest, DirtyRowsOfCursorMovesAndBlinks) {
    auto in = inputs_for(rows_of(std::vector<std::u32string>(10, U"x"), 4), 4);
    in.cursor_shown = in.cursor_active = in.cursor_block = true;
    in.cursor_row = 3;
    TerminalGridPaintCache cache;
    EXPECT_TRUE(cache.prepare_pass(in).full);
    in.damage = TerminalGridPaintDamage::none();
    EXPECT_TRUE(cache.prepare_pass(in).rebuilt_rows.empty());

    in.cursor_row = 7;
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{3, 7}));
    in.cursor_active = false;  // blink with a block cursor: its row only
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{7}));

    in.cursor_block = false;  // a style change: everything once
    EXPECT_TRUE(cache.prepare_pass(in).full);
    in.cursor_active = true;  // blink with a bar cursor: nothing
    EXPECT_TRUE(cache.prepare_pass(in).rebuilt_rows.empty());
    in.cursor_shown = false;  // the cursor goes: its row
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{7}));

    // Damage, with rows and spans beyond the grid ignored.
    auto spans = std::make_shared<std::vector<DamageSpan>>(std::vector<DamageSpan>{{5, 0, 1}, {5, 3, 3}, {12, 0, 0}});
    in.damage = TerminalGridPaintDamage{TerminalGridPaintDamage::Kind::Spans, spans};
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{5}));
    EXPECT_EQ(cache.row_spans[5], (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST(PaintCacheTest, HoveredLinkUnderlinesItsCellsAndLeavingItRebuildsTheRow) {
    auto rows = rows_of({U"", U"", U"see https://x/y now"}, 20);
    row_of(rows, 2)[6].foreground = kRed;
    auto in = inputs_for(rows, 20);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    in.damage = TerminalGridPaintDamage::none();
    in.link_ranges = {{2, 4, 9}};
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{2}));
    const auto& row = cache.cached_rows[2];
    // "see" | "ht" | "t" (kRed) | "ps:" | "//x/y now": the link's cells carry an underline in their own colour.
    std::vector<std::pair<std::string, bool>> runs;
    for (std::size_t i = 0; i < row.ops.size(); ++i)
        runs.emplace_back(*text_op(row, i).text, text_op(row, i).underline.has_value());
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{
                        {"see", false}, {"ht", true}, {"t", true}, {"ps:", true}, {"//x/y now", false}}));
    ASSERT_TRUE(text_op(row, 2).underline);
    EXPECT_TRUE(same_color_bits(text_op(row, 2).underline->color, kRed));
    EXPECT_EQ(text_op(row, 2).underline->thickness, 1.0f);

    in.link_ranges.clear();
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(text_op(cache.cached_rows[2], 1).underline);
}

// Marks every text slot as shaped (what the paint does), each with its own line.
void shape_all(TerminalGridPaintCache& cache) {
    for (auto& row : cache.cached_rows)
        for (std::size_t i = 0; i < row.ops.size(); ++i)
            if (std::holds_alternative<draw_op::Text>(row.ops[i]) && !row.shaped[i])
                row.shaped[i] = std::make_shared<const ui::ShapedLine>();
}

TEST(PaintCacheTest, ScrolledRowsKeepTheirShapedText) {
    const std::vector<std::u32string> before = {U"one", U"two", U"three", U"four"};
    auto in = inputs_for(rows_of(before, 6), 6);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    shape_all(cache);
    std::vector<const ui::ShapedLine*> shaped;
    for (const auto& row : cache.cached_rows) shaped.push_back(row.shaped[0].get());

    // Output scrolls everything up by one line; the engine reports full damage.
    in.rows = rows_of({U"two", U"three", U"four", U"five"}, 6);
    const auto pass = cache.prepare_pass(in);
    EXPECT_TRUE(pass.full);
    EXPECT_EQ(cache.cached_rows[0].shaped[0].get(), shaped[1]);
    EXPECT_EQ(cache.cached_rows[1].shaped[0].get(), shaped[2]);
    EXPECT_EQ(cache.cached_rows[2].shaped[0].get(), shaped[3]);
    EXPECT_FALSE(cache.cached_rows[3].shaped[0]);  // the new line is shaped when painted

    // A new font size changes the style: every row is rebuilt and nothing is reused.
    shape_all(cache);
    in.font_size = 15;
    EXPECT_TRUE(cache.prepare_pass(in).full);
    for (const auto& row : cache.cached_rows) EXPECT_FALSE(row.shaped[0]);
}

TEST(PaintCacheTest, OperationsOutsideTheDamagedSpanKeepTheirShapedText) {
    // The middle word in bold: three runs in the row.
    auto embolden = [](SharedRenderRows rows) {
        row_of(rows, 0)[3].bold = true;
        row_of(rows, 0)[4].bold = true;
        return rows;
    };
    auto rows = embolden(rows_of({U"ab cd ef", U"zz"}, 8));
    auto in = inputs_for(rows, 8);
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    shape_all(cache);
    const auto* ab = cache.cached_rows[0].shaped[0].get();
    const auto* ef = cache.cached_rows[0].shaped[2].get();

    in.rows = embolden(rows_of({U"ab cx ef", U"zz"}, 8));
    auto spans = std::make_shared<std::vector<DamageSpan>>(std::vector<DamageSpan>{{0, 4, 4}});
    in.damage = TerminalGridPaintDamage{TerminalGridPaintDamage::Kind::Spans, spans};
    EXPECT_EQ(cache.prepare_pass(in).rebuilt_rows, (std::vector<std::size_t>{0}));
    const auto& row = cache.cached_rows[0];
    EXPECT_EQ(*text_op(row, 1).text, "cx");
    EXPECT_EQ(row.shaped[0].get(), ab);
    EXPECT_FALSE(row.shaped[1]);
    EXPECT_EQ(row.shaped[2].get(), ef);
    EXPECT_TRUE(cache.cached_rows[1].shaped[0]);  // an untouched row keeps everything
}

TEST(PaintCacheTest, StyleKeysCompareFallbacksByIdentityOrContent) {
    auto in = inputs_for(rows_of({U"a"}, 2), 2);
    const auto key = GridPaintStyleKey::of(in);
    auto same = in;
    same.font.fallbacks = std::make_shared<const std::vector<std::string>>(*in.font.fallbacks);
    same.cursor_color = kRed;  // not part of the key
    EXPECT_TRUE(GridPaintStyleKey::of(same) == key);
    auto rounded = in;  // switching rounded highlights on changes the key, a different radius does not
    rounded.selection_corner_radius = 6;
    EXPECT_FALSE(GridPaintStyleKey::of(rounded) == key);
    auto rounder = rounded;
    rounder.selection_corner_radius = 8;
    EXPECT_TRUE(GridPaintStyleKey::of(rounder) == GridPaintStyleKey::of(rounded));
    rounded.selection_corner_radius = 0;
    EXPECT_TRUE(GridPaintStyleKey::of(rounded) == key);
    auto other = in;
    other.font.fallbacks = nullptr;
    EXPECT_FALSE(GridPaintStyleKey::of(other) == key);
    other = in;
    other.current_match_color = kBlue;
    EXPECT_FALSE(GridPaintStyleKey::of(other) == key);
    other = in;
    other.cell_width = 8.0001f;
    EXPECT_FALSE(GridPaintStyleKey::of(other) == key);
}

TEST(PaintCacheTest, EmptyGridsAndMissingRows) {
    auto in = inputs_for(rows_of({U"ab"}, 4), 4);
    in.row_count = 3;  // rows 1 and 2 have no render rows
    TerminalGridPaintCache cache;
    cache.prepare_pass(in);
    ASSERT_EQ(cache.cached_rows.size(), 3u);
    EXPECT_EQ(cache.cached_rows[0].ops.size(), 1u);
    EXPECT_TRUE(cache.cached_rows[2].ops.empty());
    in.columns = 0;
    const auto pass = cache.prepare_pass(in);
    EXPECT_FALSE(pass.full);
    EXPECT_TRUE(pass.rebuilt_rows.empty());
    in.row_count = 0;
    cache.prepare_pass(in);
    EXPECT_TRUE(cache.cached_rows.empty());
}

TEST(PaintCacheTest, OpsEqualApartFromTheirRow) {
    const auto text = std::make_shared<const std::string>("ab");
    const TextDrawOp a = draw_op::Text{text, 2, 0, kWhite, 2, std::nullopt, false};
    const TextDrawOp moved =
        draw_op::Text{std::make_shared<const std::string>("ab"), 2, 5, kWhite, 2, std::nullopt, false};
    EXPECT_TRUE(text_draw_ops_match_without_row(a, moved));
    EXPECT_FALSE(text_draw_ops_match_without_row(a, draw_op::Text{text, 3, 0, kWhite, 2, std::nullopt, false}));
    EXPECT_FALSE(text_draw_ops_match_without_row(a, draw_op::Text{text, 2, 0, kWhite, 2, std::nullopt, true}));
    EXPECT_FALSE(text_draw_ops_match_without_row(
        a, draw_op::Text{text, 2, 0, kWhite, 2, TextUnderline{kWhite, 1, false}, false}));
    EXPECT_FALSE(text_draw_ops_match_without_row(a, draw_op::Text{text, 2, 0, ui::Hsla{0, 0, 1, 0.99f}, 2, {}, false}));
    EXPECT_FALSE(text_draw_ops_match_without_row(a, draw_op::Arc{0, 2, kWhite, U'\u256d'}));
    EXPECT_TRUE(
        text_draw_ops_match_without_row(draw_op::Arc{0, 2, kWhite, U'\u256d'}, draw_op::Arc{9, 2, kWhite, U'\u256d'}));
    EXPECT_FALSE(
        text_draw_ops_match_without_row(draw_op::Arc{0, 2, kWhite, U'\u256d'}, draw_op::Arc{0, 2, kWhite, U'\u256e'}));
}

}  // namespace
}  // namespace terminal_ui::grid
