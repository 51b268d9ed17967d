/*
 * Checks how the theme and the stored preferences become what a terminal is given: the view's
 * palette, the colours it reports for queries, the runtime configuration and the starting size.
 * The fixture puts default preferences and a marked theme into the application, and a test
 * replaces one of them and calls the function again to see the change. The size test differs in
 * that it passes its settings as an argument and never installs them.
 */
#include "quorvane/components/terminal/terminal_settings.hpp"

#include <gtest/gtest.h>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/theme/theme.hpp"
#include "test_support.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::components::terminal {
namespace {

using services::app_settings::AppSettings;

::ui::Rgba grey(float v) { return {v, v, v, 1}; }

class TerminalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        services::app_settings::install_default_app_settings(app());
        // Every colour of the theme distinct, so that a slot taken from the wrong colour shows.
        theme::Theme theme = theme::Theme::default_dark();
        ::ui::Rgba* colors = &theme.palette.black;
        // Red runs from 0 to 19/40 = 0.475 in steps of 0.025, so two slots never match. The shared
        // alpha of 0.9 differs from the 0.5 and 0.85 expected for the find highlights, so an alpha
        // left unchanged would show too.
        for (int i = 0; i < 20; ++i) colors[i] = {static_cast<float>(i) / 40.0f, 0.25f, 0.75f, 0.9f};
        install_theme(theme);
    }
    void install_theme(theme::Theme theme) {
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(std::move(theme))});
    }
    // Changes a copy of the current preferences and installs it whole, so whatever `change` leaves
    // alone keeps its value from earlier calls.
    void install_settings(const std::function<void(AppSettings&)>& change) {
        AppSettings settings = services::app_settings::current_settings(app());
        change(settings);
        services::app_settings::install_app_settings(app(), settings);
    }
    ::ui::App& app() { return test_.app(); }

    ::ui::TestApp test_;
};

TEST_F(TerminalSettingsTest, PaletteTakesTheThemesColoursInSlotOrderAndOnlyTheFindAlphasChange) {
    const theme::ThemePalette& p = theme::app_theme(app()).palette;
    const terminal_ui::view::TerminalPalette palette = theme_palette(app());
    const ::ui::Rgba* ansi = &p.black;
    // Slot i must hold the i-th colour counted from black, alpha included.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(palette.ansi_colors[i], ansi[i]) << "ANSI " << i;
    EXPECT_EQ(palette.foreground, p.foreground);
    EXPECT_EQ(palette.background, p.background);
    EXPECT_EQ(palette.cursor, p.cursor);
    EXPECT_EQ(palette.selection, p.selection_background);
    EXPECT_EQ(palette.find_highlight, (::ui::Rgba{p.yellow.r, p.yellow.g, p.yellow.b, 0.5f}));
    EXPECT_EQ(palette.current_match_highlight,
              (::ui::Rgba{p.bright_yellow.r, p.bright_yellow.g, p.bright_yellow.b, 0.85f}));

    // Read again at every call: a new theme shows at once.
    theme::Theme light = theme::Theme::default_light();
    // The theme is passed by value, so `light` still has its colours for the comparison below. `p`
    // belongs to the theme being replaced and is not read after this.
    install_theme(light);
    EXPECT_EQ(theme_palette(app()).background, light.palette.background);
}

TEST_F(TerminalSettingsTest, ColourAnswersRoundHalvesAwayFromZeroAndClamp) {
    struct Case {
        float channel;
        std::uint8_t answer;
    };
    // A channel is scaled by 255: 0.5 gives 127.5 and rounds up to 128, 0.2 gives 51. Values
    // outside 0 to 1 are held to the ends, so -0.3 answers 0 and 1.7 answers 255.
    const Case cases[] = {{0.5f, 128}, {0.0f, 0}, {1.0f, 255}, {0.2f, 51}, {-0.3f, 0}, {1.7f, 255}};
    for (const Case& c : cases) {
        theme::Theme theme = theme::Theme::default_dark();
        theme.palette.red = grey(c.channel);
        theme.palette.cursor = grey(c.channel);
        theme.palette.background = grey(c.channel);
        install_theme(theme);
        const terminal_ui::runtime::TerminalQueryColors colors = terminal_query_colors(app());
        // Red is the second ANSI colour, hence index 1. The input is grey, so one channel per
        // colour is enough, and reading r, g and b in turn covers all three conversions.
        EXPECT_EQ(colors.palette[1].r, c.answer) << c.channel;
        ASSERT_TRUE(colors.cursor.has_value());
        EXPECT_EQ(colors.cursor->g, c.answer) << c.channel;
        EXPECT_EQ(colors.background.b, c.answer) << c.channel;
    }
}

TEST_F(TerminalSettingsTest, RuntimeConfigFollowsThePreferences) {
    terminal_ui::runtime::TerminalRuntimeConfig config = terminal_runtime_config(app());
    EXPECT_FALSE(config.shell.has_value()) << "an empty shell path leaves the choice to the backend";
    EXPECT_EQ(config.scrollback_lines, 2000u);
    EXPECT_FALSE(config.draw_bold_bright);
    EXPECT_EQ(config.term, "xterm-256color");
    EXPECT_EQ(config.colorterm, "truecolor");
    EXPECT_EQ(config.query_colors, terminal_query_colors(app()));

    install_settings([](AppSettings& s) {
        s.terminal.shell_path = "/usr/bin/fish";
        s.terminal.scrollback_history = 5000;
        s.terminal.draw_bold_text_with_bright_colors = true;
    });
    // The configuration is a value built from the preferences at the call, so it has to be built
    // again after they change.
    config = terminal_runtime_config(app());
    EXPECT_EQ(config.shell, "/usr/bin/fish");
    EXPECT_EQ(config.scrollback_lines, 5000u);
    EXPECT_TRUE(config.draw_bold_bright);

    // A stored number beyond what a terminal keeps is held to the limit.
    install_settings([](AppSettings& s) { s.terminal.scrollback_history = 10'000'000; });
    EXPECT_EQ(terminal_runtime_config(app()).scrollback_lines, services::app_settings::kMaxScrollbackHistory);
}

TEST_F(TerminalSettingsTest, InitialSizeMeasuresTheFontOrFallsBackToNinePixels) {
    // A local copy: the font changes below reach the function through its argument without being
    // installed.
    AppSettings settings = services::app_settings::current_settings(app());
    settings.terminal.font_size = 14;
    // No platform, no text system: the fallback width.
    terminal_ui::runtime::TerminalGeometry size = configured_terminal_size(app(), settings);
    EXPECT_FLOAT_EQ(size.cell_width, kFallbackCellWidth);
    EXPECT_FLOAT_EQ(size.cell_height, 14 * 1.2f);
    EXPECT_EQ(size.columns, 80);
    EXPECT_EQ(size.lines, 24);

    ::ui::testing::ensure_gui_application();
    ::ui::TestPlatform platform;
    ASSERT_TRUE(platform.text_system().add_font(::ui::testing::read_file(::ui::testing::kHackRegularPath)));
    ::ui::install_windows(app(), platform);
    settings.terminal.font_family = "Hack";
    const float at_14 = configured_terminal_size(app(), settings).cell_width;
    // These bounds only catch absurd widths. The nine-pixel fallback lies between them as well, so
    // it is the doubling below that proves the font was measured.
    EXPECT_GT(at_14, 5.0f);
    EXPECT_LT(at_14, 12.0f);
    settings.terminal.font_size = 28;
    size = configured_terminal_size(app(), settings);
    // The fallback would stay at nine pixels whatever the size, while a measured advance grows
    // with it from 14 to 28.
    EXPECT_NEAR(size.cell_width, 2 * at_14, 0.01f) << "the advance is taken at the configured size";
    EXPECT_FLOAT_EQ(size.cell_height, 28 * 1.2f);
}

}  // namespace
}  // namespace quorvane::components::terminal
