// Colour resolution and the render record of a cell, from real SGR sequences through the engine's snapshot.

#include "terminal_ui/view/cell_colors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "terminal_fixture.hpp"

namespace terminal_ui::view {
namespace {

using terminal_engine::Color;
using testing::TerminalFixture;

// 0xRRGGBB of a colour.
std::uint32_t rgb_of(const ui::Rgba& c) { return c.to_u32() >> 8; }
std::uint32_t rgb_of(const ui::Hsla& c) { return rgb_of(c.to_rgba()); }

bool near_rgb(std::uint32_t got, std::uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)) > 1) return false;
    return true;
}

// The render record of the first cell after printing "X" with the given SGR parameters.
grid::CellRenderInfo first_cell(const TerminalConfig& config, const std::string& sgr) {
    TerminalFixture f;
    f.feed("\x1b[" + sgr + "mX");
    const auto snapshot = f.terminal->snapshot();
    CellColors colors(config);
    return build_core_cell_render_info(colors, 0, false, snapshot.cells.at(0));
}

TEST(CellColorsTest, ResolvesPaletteIndexedAndDirectColours) {
    const TerminalConfig config;
    struct Case {
        Color color;
        std::uint32_t rgb;
    };
    const std::vector<Case> cases = {
        {Color::make_named(1), 0xcc6666},        // configured red
        {Color::make_named(9), 0xd54e53},        // configured bright red
        {Color::make_named(259 + 1), 0xcc6666},  // dim red takes the normal colour
        {Color::make_named(256), 0xffffff},      // foreground
        {Color::make_named(257), 0x000000},      // background
        {Color::make_named(258), 0xffffff},      // cursor
        {Color::make_named(267), 0xffffff},      // bright foreground
        {Color::make_named(268), 0xffffff},      // dim foreground
        {Color::make_indexed(1), 0xcd0000},      // fixed, whatever the theme
        {Color::make_indexed(4), 0x0000ee},     {Color::make_indexed(8), 0x7f7f7f},
        {Color::make_indexed(12), 0x5c5cff},    {Color::make_indexed(15), 0xffffff},
        {Color::make_indexed(16), 0x000000},    {Color::make_indexed(196), 0xff0000},
        {Color::make_indexed(110), 0x87afd7},  // cube levels 2, 3, 4
        {Color::make_indexed(231), 0xffffff},   {Color::make_indexed(232), 0x080808},
        {Color::make_indexed(244), 0x808080},   {Color::make_indexed(255), 0xeeeeee},
        {Color::make_rgb({1, 2, 3}), 0x010203},
    };
    for (const Case& c : cases) {
        const ui::Rgba got = resolve_core_color(config, c.color);
        EXPECT_EQ(rgb_of(got), c.rgb) << "kind " << int(c.color.kind) << " r" << int(c.color.r) << " named "
                                      << c.color.named_index();
    }
}

TEST(CellColorsTest, NamedColoursKeepTheConfiguredAlpha) {
    TerminalConfig config;
    config.foreground.a = 0.5f;
    config.ansi_colors[2].a = 0.25f;
    EXPECT_FLOAT_EQ(resolve_core_color(config, Color::make_named(256)).a, 0.5f);
    EXPECT_FLOAT_EQ(resolve_core_color(config, Color::make_named(2)).a, 0.25f);
    EXPECT_FLOAT_EQ(resolve_core_color(config, Color::make_indexed(2)).a, 1.0f);
    EXPECT_FLOAT_EQ(resolve_core_color(config, Color::make_rgb({9, 9, 9})).a, 1.0f);
}

TEST(CellColorsTest, SgrAttributesBecomeDisplayColours) {
    TerminalConfig plain;
    TerminalConfig bright;
    bright.bold_is_bright = true;
    struct Case {
        const TerminalConfig* config;
        std::string sgr;
        std::uint32_t fg;
        std::uint32_t bg;
        bool default_background;
    };
    const std::vector<Case> cases = {
        {&plain, "31", 0xcc6666, 0x000000, true},
        {&plain, "38;5;1", 0xcd0000, 0x000000, true},
        {&plain, "38;2;10;20;30;48;2;40;50;60", 0x0a141e, 0x28323c, false},
        {&plain, "1;31", 0xcc6666, 0x000000, true},         // bold alone changes no colour
        {&bright, "1;31", 0xd54e53, 0x000000, true},        // configured bright red
        {&bright, "1;38;5;1", 0xff0000, 0x000000, true},    // indexed 1 becomes indexed 9
        {&bright, "1;38;5;9", 0xff0000, 0x000000, true},    // already bright
        {&bright, "1;38;5;100", 0x878700, 0x000000, true},  // beyond the eight: unchanged
        {&bright, "1;2;31", 0x874343, 0x000000, true},      // bold and dim: normal red at 66 %
        {&plain, "2;31", 0x874343, 0x000000, true},
        {&plain, "41", 0xffffff, 0xcc6666, false},
        {&plain, "7", 0x000000, 0xffffff, false},  // inverse of the defaults
        {&plain, "7;31", 0x000000, 0xcc6666, false},
        {&plain, "7;41", 0xcc6666, 0xffffff, false},
        {&bright, "1;7;31", 0x000000, 0xd54e53, false},  // brightened before the exchange
        {&plain, "7;2", 0x000000, 0xffffff, false},      // dim applies to the exchanged foreground (black)
        {&plain, "0", 0xffffff, 0x000000, true},
    };
    for (const Case& c : cases) {
        const auto cell = first_cell(*c.config, c.sgr);
        EXPECT_TRUE(near_rgb(rgb_of(cell.foreground), c.fg))
            << c.sgr << " fg " << std::hex << rgb_of(cell.foreground) << " want " << c.fg;
        EXPECT_TRUE(near_rgb(rgb_of(cell.background), c.bg))
            << c.sgr << " bg " << std::hex << rgb_of(cell.background) << " want " << c.bg;
        EXPECT_EQ(cell.default_background, c.default_background) << c.sgr;
        EXPECT_EQ(cell.character, U'X') << c.sgr;
    }
}

TEST(CellColorsTest, RecordFlagsOfHiddenWideAndBoldCells) {
    const TerminalConfig config;
    TerminalFixture f;
    f.feed("\x1b[8mH\x1b[0m\x1b[1mB\x1b[0m\xe5\xad\x97z");  // hidden H, bold B, a wide character, z
    const auto snapshot = f.terminal->snapshot();
    CellColors colors(config);
    auto at = [&](std::size_t column, bool selected = false) {
        return build_core_cell_render_info(colors, 3, selected, snapshot.cells.at(column));
    };
    EXPECT_EQ(at(0).character, U'H');  // hidden keeps its character but is not drawn
    EXPECT_FALSE(at(0).draw_glyph);
    EXPECT_TRUE(at(1).bold);
    EXPECT_TRUE(at(1).draw_glyph);
    EXPECT_EQ(at(2).character, U'\u5b57');
    EXPECT_TRUE(at(2).draw_glyph);
    EXPECT_FALSE(at(3).draw_glyph);  // the right half
    EXPECT_EQ(at(4).character, U'z');
    EXPECT_EQ(at(4).column, 4u);
    EXPECT_EQ(at(4).row, 3u);
    EXPECT_TRUE(at(4, true).selected);
    EXPECT_FALSE(at(4).current_match || at(4).other_match);
}

}  // namespace
}  // namespace terminal_ui::view
