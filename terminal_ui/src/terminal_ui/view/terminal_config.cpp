/*
 * Supplies the terminal's fonts and default ANSI colors, and passes the configured colors on in
 * the forms other parts need. A palette can be copied out, compared and written back, which lets a
 * caller skip an update that changes nothing. The same colors are reduced to 8 bits per channel
 * for color queries and converted to HSLA for the grid's inputs. A color added to the palette has
 * to be handled in the copy, the comparison and the write-back alike.
 */
#include "terminal_ui/view/terminal_config.hpp"

#include <algorithm>
#include <cmath>

#include "terminal_ui/grid/paint_cache.hpp"

namespace terminal_ui::view {

namespace {

// Compares as the palette check wants it: NaN never equals anything, itself included.
bool same_color(const ui::Rgba& a, const ui::Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Drops alpha and rounds to the nearest step: 1.0 gives 255, and 0.5 gives 127.5, which becomes
// 128.
terminal_engine::Rgb to_rgb8(const ui::Rgba& c) {
    auto channel = [](float v) {
        const float scaled = std::clamp(v * 255.0f, 0.0f, 255.0f);
        // Clamping lets NaN through, so it is replaced by 0 before rounding; the result of
        // `lround` on NaN is unspecified.
        return static_cast<std::uint8_t>(std::lround(std::isnan(scaled) ? 0.0f : scaled));
    };
    return terminal_engine::Rgb{channel(c.r), channel(c.g), channel(c.b)};
}

}  // namespace

// Built on the first call and then shared, so fonts made here point to one list instead of copying
// it.
const std::shared_ptr<const std::vector<std::string>>& terminal_font_fallbacks() {
    static const std::shared_ptr<const std::vector<std::string>> fallbacks =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
            "Symbols Nerd Font Mono",
            "SF Mono",
            "Menlo",
            "Monaco",
            "Consolas",
            "Cascadia Mono",
            "DejaVu Sans Mono",
            "Noto Sans Mono",
            "JetBrains Mono",
            "Fira Mono",
            "Sarasa Mono SC",
            "Sarasa Term SC",
            "Sarasa Mono J",
            "Noto Sans Mono CJK SC",
            "Noto Sans Mono CJK JP",
            "Source Han Mono SC",
            "WenQuanYi Zen Hei Mono",
            "Apple Color Emoji",
            "Noto Color Emoji",
            "Segoe UI Emoji",
        });
    return fallbacks;
}

ui::Font terminal_font_with_fallbacks(std::string family) {
    ui::Font font;
    font.family = std::move(family);
    font.fallbacks = terminal_font_fallbacks();
    font.weight = ui::FontWeight::normal();
    font.style = ui::FontStyle::normal;
    return font;
}

std::array<ui::Rgba, 16> default_ansi_colors() {
    static constexpr std::array<std::uint32_t, 16> kHex = {0x1d1f21, 0xcc6666, 0xb5bd68, 0xf0c674, 0x81a2be, 0xb294bb,
                                                           0x8abeb7, 0xc5c8c6, 0x666666, 0xd54e53, 0xb9ca4a, 0xe7c547,
                                                           0x7aa6da, 0xc397d8, 0x70c0b1, 0xeaeaea};
    std::array<ui::Rgba, 16> colors{};
    // Shifting makes room for an opaque alpha in the low byte: 0x1d1f21 becomes 0x1d1f21ff.
    for (std::size_t i = 0; i < kHex.size(); ++i) colors[i] = ui::Rgba::from_u32(kHex[i] << 8 | 0xff);
    return colors;
}

TerminalPalette TerminalConfig::palette() const {
    // Filled by position, so the order must match the fields of `TerminalPalette`.
    return TerminalPalette{
        ansi_colors, foreground, background, cursor, selection, find_highlight, current_match_highlight};
}

// Exact comparison without tolerance; a NaN channel makes the palettes differ even when both hold
// the same values.
bool TerminalConfig::palette_differs(const TerminalPalette& p) const {
    for (std::size_t i = 0; i < ansi_colors.size(); ++i)
        if (!same_color(ansi_colors[i], p.ansi_colors[i])) return true;
    return !same_color(foreground, p.foreground) || !same_color(background, p.background) ||
           !same_color(cursor, p.cursor) || !same_color(selection, p.selection) ||
           !same_color(find_highlight, p.find_highlight) ||
           !same_color(current_match_highlight, p.current_match_highlight);
}

void TerminalConfig::set_palette(const TerminalPalette& p) {
    ansi_colors = p.ansi_colors;
    foreground = p.foreground;
    background = p.background;
    cursor = p.cursor;
    selection = p.selection;
    find_highlight = p.find_highlight;
    current_match_highlight = p.current_match_highlight;
}

protocol::query_colors::TerminalQueryColors TerminalConfig::query_colors() const {
    protocol::query_colors::TerminalQueryColors colors{};
    // Fills just the ANSI entries; later palette entries keep their initial value.
    for (std::size_t i = 0; i < ansi_colors.size(); ++i) colors.palette[i] = to_rgb8(ansi_colors[i]);
    colors.foreground = to_rgb8(foreground);
    colors.background = to_rgb8(background);
    colors.cursor = to_rgb8(cursor);
    return colors;
}

void apply_grid_colors(const TerminalConfig& config, grid::TerminalGridInputs& inputs) {
    inputs.background_color = config.background.to_hsla();
    inputs.cursor_color = config.cursor.to_hsla();
    inputs.selection_color = config.selection.to_hsla();
    inputs.find_highlight_color = config.find_highlight.to_hsla();
    inputs.current_match_color = config.current_match_highlight.to_hsla();
}

}  // namespace terminal_ui::view
