// The grid element drawn on the headless platform from a real terminal: output goes through the engine, the
// render cache and the paint cache into a frame, and pixels of the frame are checked: colours, box drawing that
// joins at whole and fractional cell sizes, blocks and shades, wide characters, cursors, rounded selection and
// find highlights.

#include "terminal_ui/grid/terminal_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "terminal_fixture.hpp"
#include "terminal_ui/view/render_cache.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"

namespace terminal_ui::grid {
namespace {

using ui::testing::near_color;
using ui::testing::pixel;

constexpr std::uint32_t kBlackPx = 0x000000ff;
constexpr std::uint32_t kWhitePx = 0xffffffff;
constexpr std::uint32_t kGreenPx = 0x00ff00ff;
constexpr std::uint32_t kSelectionPx = 0x3050a0ff;
constexpr std::uint32_t kOtherMatchPx = 0xa06020ff;
constexpr std::uint32_t kCurrentMatchPx = 0xff8000ff;

struct Cell {
    float width = 8;
    float height = 16;
    float font_size = 14;
};

class TerminalGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        config_.font = view::terminal_font_with_fallbacks("Hack");
        config_.cursor = ui::Rgba::from_u32(kGreenPx);
        config_.selection = ui::Rgba::from_u32(kSelectionPx);
        config_.find_highlight = ui::Rgba::from_u32(kOtherMatchPx);
        config_.current_match_highlight = ui::Rgba::from_u32(kCurrentMatchPx);
    }

    // A terminal of the given size showing `output`, ready to be drawn.
    void show(std::string_view output, std::uint16_t columns = 10, std::uint16_t rows = 4) {
        terminal_ = std::make_unique<testing::TerminalFixture>(columns, rows);
        terminal_->feed(output);
    }

    // The grid's inputs for the terminal as it is now, its render data refreshed.
    TerminalGridInputs inputs(Cell cell) {
        const runtime::Terminal& terminal = *terminal_->terminal;
        const auto snapshot = terminal.snapshot();
        const view::RenderCacheInputs cache_inputs{
            terminal, config_, selection_, find_, snapshot.columns, snapshot.screen_lines, snapshot.display_offset};
        TerminalGridInputs in;
        in.damage = render_cache_.refresh(cache_inputs, terminal_->terminal->take_damage_snapshot());
        in.rows = render_cache_.render_rows;
        in.font = config_.font;
        in.font_size = cell.font_size;
        in.cell_width = cell.width;
        in.line_height = cell.height;
        in.columns = snapshot.columns;
        in.row_count = snapshot.screen_lines;
        const auto cursor = terminal.cursor_state();
        in.cursor_shown = cursor.kind != runtime::CursorKind::Hidden && snapshot.display_offset == 0;
        in.cursor_column = cursor.column;
        in.cursor_row = static_cast<std::size_t>(std::max(cursor.line, 0));
        in.cursor_active = true;
        in.cursor_block = true;
        view::apply_grid_colors(config_, in);
        return in;
    }

    // One frame of the grid at the window's top-left, drawn over black.
    QImage draw(const TerminalGridInputs& in) {
        ui::WindowOptions options;
        options.bounds.size = {200, 120};
        auto grid = std::make_shared<TerminalGridInputs>(in);
        window_ = std::make_unique<ui::Window>(
            test_.app(), platform_, platform_.open_window(options), options, [this, grid](ui::Window&, ui::App&) {
                return ui::AnyElement(ui::div().size_full().flex_col().items_start().child(
                    ui::div().id("grid").child(ui::AnyElement(TerminalGrid(*grid, paint_cache_)))));
            });
        window_->draw(test_.app());
        return platform_.last_window()->render(ui::black());
    }

    ui::TestApp test_;
    ui::TestPlatform platform_;
    std::unique_ptr<ui::Window> window_;
    std::unique_ptr<testing::TerminalFixture> terminal_;
    view::TerminalConfig config_;
    view::TerminalViewSelection selection_;
    view::FindState find_;
    view::TerminalRenderCache render_cache_;
    std::shared_ptr<TerminalGridPaintCache> paint_cache_ = std::make_shared<TerminalGridPaintCache>();
};

// The number of pixels in a rectangle whose colour is near `color`.
int count_near(const QImage& image, int x0, int y0, int x1, int y1, std::uint32_t color, int tolerance = 8) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (near_color(pixel(image, x, y), color, tolerance)) ++count;
    return count;
}

// Pixels of a rectangle that are not the black background: where something was drawn.
int ink(const QImage& image, int x0, int y0, int x1, int y1) {
    return (x1 - x0) * (y1 - y0) - count_near(image, x0, y0, x1, y1, kBlackPx, 24);
}

TEST_F(TerminalGridTest, AsksForExactlyItsCells) {
    show("", 10, 4);
    draw(inputs({8.4f, 16.8f, 14}));
    const auto bounds = window_->bounds_for_id("grid");
    ASSERT_TRUE(bounds);
    EXPECT_FLOAT_EQ(bounds->size.width, 84.0f);
    EXPECT_FLOAT_EQ(bounds->size.height, 67.2f);
}

TEST_F(TerminalGridTest, CellBackgroundsAndGlyphColours) {
    show("\x1b[41m  \x1b[0m \x1b[32mgg\x1b[0m \x1b[48;5;21m \x1b[0m");
    const QImage image = draw(inputs({}));
    EXPECT_EQ(pixel(image, 4, 8), 0xcc6666ffu);  // configured red behind the first two cells
    EXPECT_EQ(pixel(image, 15, 15), 0xcc6666ffu);
    EXPECT_EQ(pixel(image, 20, 8), kBlackPx);     // the default background paints nothing
    EXPECT_EQ(pixel(image, 52, 8), 0x0000ffffu);  // indexed 21 is pure blue
    // The green glyphs: some ink, all of it greenish.
    int green = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 24; x < 40; ++x) {
            const std::uint32_t p = pixel(image, x, y);
            const int r = int(p >> 24), g = int((p >> 16) & 0xff);
            EXPECT_LE(r, g) << x << "," << y;
            if (g > 100) ++green;
        }
    EXPECT_GT(green, 10);
}

TEST_F(TerminalGridTest, BoxDrawingJoinsAtEveryCellSize) {
    // A closed box three rows high: its lines must run without a gap through every cell boundary.
    const std::string box =
        "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90\r\n"
        "\xe2\x94\x82  \xe2\x94\x82\r\n"
        "\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98";
    for (const Cell cell : {Cell{8, 16, 14}, Cell{8.4f, 16.8f, 14}, Cell{9.6f, 19.2f, 16}, Cell{7.25f, 15.5f, 13}}) {
        show(box);
        paint_cache_ = std::make_shared<TerminalGridPaintCache>();
        auto in = inputs(cell);
        in.cursor_shown = false;
        const QImage image = draw(in);
        const auto centre = [](float origin, float size) { return static_cast<int>(std::floor(origin + size / 2)); };
        const int left = centre(0, cell.width);
        const int right = centre(3 * cell.width, cell.width);
        const int top = centre(0, cell.height);
        const int bottom = centre(2 * cell.height, cell.height);
        const std::string size = std::to_string(cell.width) + "x" + std::to_string(cell.height);
        // Along the top and bottom edges, every pixel column has line pixels near the middle of the row.
        for (int x = left; x <= right; ++x) {
            EXPECT_GT(count_near(image, x, top - 2, x + 1, top + 3, kWhitePx), 0) << size << " top x=" << x;
            EXPECT_GT(count_near(image, x, bottom - 2, x + 1, bottom + 3, kWhitePx), 0) << size << " bottom x=" << x;
        }
        // Down both sides, every pixel row.
        for (int y = top; y <= bottom; ++y) {
            EXPECT_GT(count_near(image, left - 2, y, left + 3, y + 1, kWhitePx), 0) << size << " left y=" << y;
            EXPECT_GT(count_near(image, right - 2, y, right + 3, y + 1, kWhitePx), 0) << size << " right y=" << y;
        }
        // Nothing inside the box, nothing outside its corners.
        EXPECT_EQ(ink(image, left + 3, top + 3, right - 2, bottom - 2), 0) << size;
        EXPECT_EQ(ink(image, 0, 0, left - 2, top - 2), 0) << size;
        EXPECT_EQ(
            ink(image, right + 3, bottom + 3, static_cast<int>(4 * cell.width), static_cast<int>(3 * cell.height)), 0)
            << size;
    }
}

TEST_F(TerminalGridTest, BlocksFillTheirCellsWithoutSeams) {
    // Full blocks side by side and stacked at a fractional cell size, then half blocks and a light shade.
    show("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x80\xe2\x96\x84\xe2\x96\x91\r\n\xe2\x96\x88\xe2\x96\x88");
    const Cell cell{8.4f, 16.8f, 14};
    auto in = inputs(cell);
    in.cursor_shown = false;
    const QImage image = draw(in);
    // Three full blocks on the first row (0..25.2 snapped to 25, 0..16.8 to 17), two below them (to 16.8, 33.6).
    EXPECT_EQ(count_near(image, 0, 0, 25, 17, kWhitePx, 0), 25 * 17);
    EXPECT_EQ(count_near(image, 0, 17, 17, 34, kWhitePx, 0), 17 * 17);
    const int upper_x = 30, lower_x = 38;
    EXPECT_EQ(pixel(image, upper_x, 3), kWhitePx);
    EXPECT_EQ(pixel(image, upper_x, 13), kBlackPx);
    EXPECT_EQ(pixel(image, lower_x, 3), kBlackPx);
    EXPECT_EQ(pixel(image, lower_x, 13), kWhitePx);
    EXPECT_TRUE(near_color(pixel(image, 46, 8), 0x404040ff, 2)) << std::hex << pixel(image, 46, 8);  // a quarter
}

TEST_F(TerminalGridTest, WideCharacterTakesTwoCells) {
    // An ideograph takes two cells; the letter after it is drawn in the kThird, not the second.
    show("\xe5\xad\x97x");
    auto in = inputs({});
    in.cursor_shown = false;
    const QImage image = draw(in);
    EXPECT_GT(ink(image, 16, 0, 24, 16), 0);
    EXPECT_EQ(ink(image, 24, 0, 40, 16), 0);
}

TEST_F(TerminalGridTest, CharactersNoBundledFontHasAreDrawnInTheirCells) {
    // Between "a" and "b": each middle takes its cells with ink in them (a glyph of an installed font, else the
    // missing-glyph box), "b" follows in the next cell, nothing is drawn past it, and emoji are in colour exactly
    // when a colour font has them.
    struct Case {
        const char* name;
        const char* middle;
        int cells;
        char32_t emoji;  // 0: not an emoji
    };
    const Case cases[] = {
        {"Devanagari letter", "\u0915", 1, 0},
        {"Devanagari letter and virama", "\u0915\u094d", 1, 0},
        {"unassigned", "\u0378", 1, 0},
        {"private use", "\uf8ff", 1, 0},
        {"supplementary private use", "\U0010fffd", 1, 0},
        {"emoji no bundled or plain font has", "\U0001f680", 2, U'\U0001f680'},
        {"emoji a plain installed font has too", "\U0001f600", 2, U'\U0001f600'},
        {"combining mark after a letter", "e\u0301", 1, 0},
        {"combining mark on an uncovered letter", "\u0915\u0301", 1, 0},
        {"replacement character", "\ufffd", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(std::string("a") + c.middle + "b", 12, 2);
        paint_cache_ = std::make_shared<TerminalGridPaintCache>();
        auto in = inputs({});
        in.cursor_shown = false;
        const QImage image = draw(in);
        const int b = 8 + 8 * c.cells;
        EXPECT_GT(ink(image, 0, 0, 8, 16), 0) << "a";
        EXPECT_GT(ink(image, 8, 0, b, 16), 0) << "the middle";
        EXPECT_GT(ink(image, b, 0, b + 8, 16), 0) << "b";
        EXPECT_EQ(ink(image, b + 8, 0, 96, 32), 0) << "nothing past b";
        const int coloured = ui::testing::coloured_pixels(image, 8, 0, b, 16);
        if (c.emoji != 0 && ui::testing::colour_font_has(c.emoji)) {
            EXPECT_GT(coloured, 10);
        } else {
            EXPECT_EQ(coloured, 0);
        }
    }
}

TEST_F(TerminalGridTest, BlockCursorInvertsItsGlyph) {
    show("ab\x1b[1;1H");
    auto in = inputs({});
    const QImage active = draw(in);
    EXPECT_GT(count_near(active, 0, 0, 8, 16, kGreenPx), 8 * 16 / 2);  // mostly cursor colour
    EXPECT_GT(count_near(active, 0, 0, 8, 16, kBlackPx, 40), 4);       // with the letter in black
    EXPECT_EQ(count_near(active, 0, 0, 8, 16, kWhitePx, 40), 0);

    in = inputs({});
    in.cursor_active = false;  // the hidden blink phase: no cursor, the letter in its own colour
    const QImage hidden = draw(in);
    EXPECT_EQ(count_near(hidden, 0, 0, 8, 16, kGreenPx), 0);
    EXPECT_GT(count_near(hidden, 0, 0, 8, 16, kWhitePx, 40), 4);
}

TEST_F(TerminalGridTest, BarCursorIsTwoPixelsAtMost) {
    show("ab");
    auto in = inputs({});
    in.cursor_block = false;
    const QImage image = draw(in);
    EXPECT_EQ(pixel(image, 16, 8), kGreenPx);
    EXPECT_EQ(pixel(image, 17, 8), kGreenPx);
    EXPECT_EQ(pixel(image, 18, 8), kBlackPx);
    EXPECT_EQ(pixel(image, 16, 15), kGreenPx);
    EXPECT_EQ(pixel(image, 16, 17), kBlackPx);

    show("");
    in = inputs({1.5f, 16, 14});  // a cell narrower than the bar: the bar is the cell
    in.cursor_block = false;
    const QImage narrow = draw(in);
    EXPECT_EQ(pixel(narrow, 0, 8), kGreenPx);  // 0 .. 1.5
    EXPECT_TRUE(near_color(pixel(narrow, 1, 8), 0x008000ff, 2)) << std::hex << pixel(narrow, 1, 8);
    EXPECT_EQ(pixel(narrow, 2, 8), kBlackPx);
}

TEST_F(TerminalGridTest, SelectionIsOneRoundedShapeOrSquareCells) {
    show("one\r\ntwo\r\n  x");
    selection_.selection = view::TerminalViewportSelection{2, 1, 3, 2};
    selection_.selection_kind = view::SelectionKind::Persistent;
    // Rows 1 (columns 2..9) and 2 (columns 0..3), one shape with rounded corners (radius min(6, 4, 8) = 4); the
    // pixels checked are blank cells, so no glyph covers them.
    auto in = inputs({});
    in.cursor_shown = false;
    in.selection_corner_radius = 6;
    const QImage rounded = draw(in);
    EXPECT_EQ(pixel(rounded, 50, 24), kSelectionPx);  // inside row 1
    EXPECT_EQ(pixel(rounded, 4, 40), kSelectionPx);   // inside row 2
    EXPECT_EQ(pixel(rounded, 16, 16), kBlackPx);      // the top-left corner is rounded away
    EXPECT_EQ(pixel(rounded, 79, 16), kBlackPx);      // and the top-right one
    EXPECT_EQ(pixel(rounded, 0, 47), kBlackPx);       // and the bottom-left one
    EXPECT_TRUE(
        near_color(pixel(rounded, 15, 31), kSelectionPx, 4));  // the concave corner where the rows meet fills in
    EXPECT_EQ(pixel(rounded, 40, 40), kBlackPx);               // after the end of row 2

    in = inputs({});
    in.cursor_shown = false;
    in.selection_corner_radius = 0;  // square cells, from the same paint cache
    const QImage square = draw(in);
    EXPECT_EQ(pixel(square, 16, 16), kSelectionPx);
    EXPECT_EQ(pixel(square, 79, 16), kSelectionPx);
    EXPECT_EQ(pixel(square, 0, 47), kSelectionPx);
    EXPECT_EQ(pixel(square, 15, 31), kBlackPx);
}

TEST_F(TerminalGridTest, FindMatchesInTheirTwoColours) {
    show("ab ab ab");
    find_.open = true;
    find_.query = "ab";
    find_.dirty = true;
    view::refresh_find_matches(find_, *terminal_->terminal);
    ASSERT_EQ(find_.matches.size(), 3u);
    view::select_next_find_match(find_);  // the middle one is current
    auto in = inputs({});
    in.cursor_shown = false;
    in.selection_corner_radius = 6;
    const QImage image = draw(in);
    EXPECT_EQ(pixel(image, 8, 8), kOtherMatchPx);
    EXPECT_EQ(pixel(image, 32, 8), kCurrentMatchPx);
    EXPECT_EQ(pixel(image, 56, 8), kOtherMatchPx);
    EXPECT_EQ(pixel(image, 20, 8), kBlackPx);  // the space between matches
    EXPECT_EQ(pixel(image, 24, 0), kBlackPx);  // rounded corner of the current run
    // Text on a match is dark.
    EXPECT_EQ(count_near(image, 24, 0, 40, 16, kWhitePx, 60), 0);
}

}  // namespace
}  // namespace terminal_ui::grid
