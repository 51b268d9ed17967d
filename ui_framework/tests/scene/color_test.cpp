/*
 * Checks hex parsing, conversion between Hsla and Rgba, and blending of colours. Results are
 * mostly compared as packed 32-bit values with red in the top byte and alpha in the lowest, so a
 * single comparison covers all four channels.
 */
#include "ui_framework/scene/color.hpp"

#include <gtest/gtest.h>

namespace ui {
namespace {

// In the short forms each digit is doubled, so "#F008" becomes ff 00 00 88. Forms without alpha
// digits come out opaque, with ff in the lowest byte.
TEST(ColorTest, ParsesEveryHexForm) {
    struct Case {
        const char* text;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"#f00", 0xff0000ff},      {"#F008", 0xff000088}, {"#12abEF", 0x12abefff},
        {"#12345678", 0x12345678}, {"#000", 0x000000ff},  {"#ffffff00", 0xffffff00},
    };
    for (const Case& c : cases) {
        auto parsed = Rgba::from_hex(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(parsed->to_u32(), c.want) << c.text;
    }
}

TEST(ColorTest, RejectsMalformedHex) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "invalid colour \"\": expected a '#' followed by hex digits"},
        {"ff0000", "invalid colour \"ff0000\": expected a '#' followed by hex digits"},
        {"#12", "invalid colour \"#12\": expected 3, 4, 6 or 8 hex digits"},
        {"#12345", "invalid colour \"#12345\": expected 3, 4, 6 or 8 hex digits"},
        {"#gg0000", "invalid colour \"#gg0000\": 'g' is not a hex digit"},
    };
    for (const Case& c : cases) {
        auto parsed = Rgba::from_hex(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message);
    }
}

TEST(ColorTest, HslaAndRgbaConvertBothWays) {
    struct Case {
        std::uint32_t rgb;
        Hsla hsla;
    };
    // Hue is a fraction of a full turn. For 0x336699 the channels are 0.2, 0.4 and 0.6, giving
    // lightness 0.4, saturation 0.4 / 0.8 = 0.5 and hue 210 / 360 = 7 / 12.
    const Case cases[] = {
        {0xff0000, {0, 1, 0.5f, 1}},        {0x00ff00, {1.0f / 3, 1, 0.5f, 1}},
        {0x0000ff, {2.0f / 3, 1, 0.5f, 1}}, {0x808080, {0, 0, 128.0f / 255, 1}},
        {0xffffff, {0, 0, 1, 1}},           {0x000000, {0, 0, 0, 1}},
        {0xff00ff, {5.0f / 6, 1, 0.5f, 1}}, {0x336699, {7.0f / 12, 0.5f, 0.4f, 1}},
    };
    for (const Case& c : cases) {
        Hsla h = rgb(c.rgb);
        EXPECT_NEAR(h.h, c.hsla.h, 1e-4) << std::hex << c.rgb;
        EXPECT_NEAR(h.s, c.hsla.s, 1e-4) << std::hex << c.rgb;
        EXPECT_NEAR(h.l, c.hsla.l, 1e-4) << std::hex << c.rgb;
        // The way back must be exact: the 24-bit value moves up one byte and gains an opaque
        // alpha.
        EXPECT_EQ(c.hsla.to_rgba().to_u32(), c.rgb << 8 | 0xff) << std::hex << c.rgb;
    }
}

TEST(ColorTest, BlendComposesSourceOver) {
    // Half of white's 255 is 127.5, which must round up to 0x80.
    EXPECT_EQ(white().blend(black().opacity(0.5f)).to_rgba().to_u32(), 0x808080ffu);
    EXPECT_EQ(white().blend(black()).to_rgba().to_u32(), 0x000000ffu);
    EXPECT_EQ(white().blend(transparent_black()).to_rgba().to_u32(), 0xffffffffu);
    // Half red over transparent stays half red.
    EXPECT_EQ(transparent_black().blend(rgb(0xff0000).opacity(0.5f)).to_rgba().to_u32(), 0xff000080u);
}

}  // namespace
}  // namespace ui
