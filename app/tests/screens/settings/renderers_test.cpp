/*
 * Checks how typed text becomes a terminal font size and how a size is written back for display.
 */
#include "quorvane/screens/settings/renderers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::screens::settings {
namespace {

TEST(TerminalFontSizeTest, TypedTextIsReadAsAClampedSize) {
    // The whole trimmed text must be a number, so "14pt" and "1 4" are refused. A number is then
    // clamped to 8 through 32: ".5e2" is 50 and becomes 32, and infinities land on the bounds. NaN
    // has no place in the range and is refused.
    const std::pair<std::string_view, std::optional<float>> cases[] = {
        {"20", 20.0f},
        {"40", 32.0f},
        {"4", 8.0f},
        {" 13.5 ", 13.5f},
        {"\u00a013.5\u3000", 13.5f},
        {"+12", 12.0f},
        {"-3", 8.0f},
        {".5e2", 32.0f},
        {"1.25E1", 12.5f},
        {"12.", 12.0f},
        {"inf", 32.0f},
        {"-Infinity", 8.0f},
        {"1e999", 32.0f},  // beyond the float range
        {"1e-999", 8.0f},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12,5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e", std::nullopt},
        {"14pt", std::nullopt},
        {"1 4", std::nullopt},
        {".", std::nullopt},
        {"--5", std::nullopt},
    };
    for (const auto& [text, size] : cases) {
        EXPECT_EQ(parse_terminal_font_size(text), size) << "\"" << text << "\"";
    }
}

TEST(TerminalFontSizeTest, ShownWithOneDecimal) {
    EXPECT_EQ(format_terminal_font_size(14), "14.0");
    EXPECT_EQ(format_terminal_font_size(12.5f), "12.5");
    EXPECT_EQ(format_terminal_font_size(32), "32.0");
    // The clamped size is what gets displayed, so typing 40 shows 32.0.
    EXPECT_EQ(format_terminal_font_size(*parse_terminal_font_size("40")), "32.0");
}

}  // namespace
}  // namespace quorvane::screens::settings
