// Terminal defaults, the shared fallback list and the palette exchange with the colour-query answers.

#include "terminal_ui/view/terminal_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace terminal_ui::view {
namespace {

TEST(TerminalConfigTest, DefaultsOfANewTerminal) {
    const TerminalConfig config;
    EXPECT_EQ(config.font.family, "Hack Nerd Font");
    EXPECT_EQ(config.font.weight, ui::FontWeight::normal());
    EXPECT_TRUE(config.font.features.empty());
    EXPECT_EQ(config.font.fallbacks, terminal_font_fallbacks());
    EXPECT_EQ(config.font_size, FontSize::pixels(14));
    // The 16 is the rem size, which a pixel size ignores: 14 pixels times a line height of 1.2
    // gives 16.8.
    EXPECT_FLOAT_EQ(config.font_size.to_pixels(16) * config.line_height, 16.8f);
    EXPECT_EQ(config.padding, (TerminalPadding{8, 8, 8, 8}));
    // The packed form keeps alpha in the lowest byte, so the trailing ff is full opacity and the
    // colour itself is 81 a2 be.
    EXPECT_EQ(config.ansi_colors[4].to_u32(), 0x81a2beffu);
    EXPECT_EQ(config.ansi_colors[0].to_u32(), 0x1d1f21ffu);
    EXPECT_EQ(config.ansi_colors[15].to_u32(), 0xeaeaeaffu);
    EXPECT_EQ(config.selection.to_u32(), 0x264f78ffu);
    EXPECT_FLOAT_EQ(config.current_match_highlight.a, 0.86f);
    EXPECT_FLOAT_EQ(config.find_highlight.a, 0.62f);
    EXPECT_TRUE(config.cursor_blink);
    EXPECT_FALSE(config.bold_is_bright);
    EXPECT_FALSE(config.selection_corner_radius_provider);
}

TEST(TerminalConfigTest, FontsShareOneFallbackList) {
    const auto mono = terminal_font_with_fallbacks("Hack");
    const auto other = terminal_font_with_fallbacks("DejaVu Sans Mono");
    ASSERT_TRUE(mono.fallbacks);
    // Compares addresses, not contents: two equal copies of the list would fail here.
    EXPECT_EQ(mono.fallbacks.get(), other.fallbacks.get());
    ASSERT_EQ(mono.fallbacks->size(), 20u);
    EXPECT_EQ(mono.fallbacks->front(), "Symbols Nerd Font Mono");
    EXPECT_EQ(mono.fallbacks->back(), "Segoe UI Emoji");

    // First readers racing each other still get the one list.
    std::vector<const std::vector<std::string>*> seen(8);
    // The result vector has its full size before the threads start and each thread writes its own
    // slot, so no lock is needed; the joins below must come before the slots are read.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = terminal_font_fallbacks().get(); });
    for (auto& t : threads) t.join();
    for (const auto* list : seen) EXPECT_EQ(list, mono.fallbacks.get());
}

// A rem size scales with the size passed in, 0.875 times 16 being 14, while a pixel size stays 13
// whatever is passed.
TEST(TerminalConfigTest, RemSizesFollowTheWindow) {
    EXPECT_FLOAT_EQ(FontSize::rems(0.875f).to_pixels(16), 14.0f);
    EXPECT_FLOAT_EQ(FontSize::pixels(13).to_pixels(18), 13.0f);
}

TEST(TerminalConfigTest, PaletteChangesAreDetectedAndAnswerColourQueries) {
    TerminalConfig config;
    TerminalPalette palette = config.palette();
    EXPECT_FALSE(config.palette_differs(palette));

    // A change in alpha alone has to count as a different palette.
    palette.current_match_highlight.a = 0.5f;
    EXPECT_TRUE(config.palette_differs(palette));
    // Start again from the current palette, so that the NaN is the sole difference in the next
    // check.
    palette = config.palette();
    palette.ansi_colors[9].g = std::nanf("");
    EXPECT_TRUE(config.palette_differs(palette));  // not a number never equals

    palette = config.palette();
    palette.ansi_colors[1] = ui::Rgba{1, 0.5f, 0.0019f, 1};  // 127.5 rounds up, 0.48 down
    palette.foreground = ui::Rgba{1.2f, -0.1f, 0.5f, 1};     // out of range clamps
    palette.cursor = ui::Rgba::from_u32(0x102030ff);
    config.set_palette(palette);
    // Even the out-of-range foreground compares equal once it has been set; the clamping shows in
    // the query answers.
    EXPECT_FALSE(config.palette_differs(palette));
    const auto answers = config.query_colors();
    EXPECT_EQ(answers.palette[1], (terminal_engine::Rgb{255, 128, 0}));
    EXPECT_EQ(answers.foreground, (terminal_engine::Rgb{255, 0, 128}));
    // Background and entry 4 were not touched in the edited palette, so they answer with the
    // defaults it was copied from.
    EXPECT_EQ(answers.background, (terminal_engine::Rgb{0, 0, 0}));
    ASSERT_TRUE(answers.cursor);
    EXPECT_EQ(*answers.cursor, (terminal_engine::Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(answers.palette[4], (terminal_engine::Rgb{0x81, 0xa2, 0xbe}));
}

}  // namespace
}  // namespace terminal_ui::view
