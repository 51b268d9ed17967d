/*
 * Picks the colour to report for a colour-table index by trying its sources in order. A value set
 * in the table wins; otherwise 0 to 15 come from this struct's palette, 16 to 255 are computed,
 * and the named slots fall back to the foreground, background or cursor colour. An index that
 * matches none of these, or an unset cursor colour, gives none.
 */
#include "terminal_ui/protocol/query_colors.hpp"

namespace terminal_ui::protocol::query_colors {

TerminalQueryColors TerminalQueryColors::defaults() {
    TerminalQueryColors colors{};
    for (std::size_t i = 0; i < colors.palette.size(); ++i)
        colors.palette[i] = terminal_engine::xterm_color(static_cast<std::uint8_t>(i));
    colors.foreground = Rgb{0xe5, 0xe5, 0xe5};
    colors.background = Rgb{0x1e, 0x1e, 0x1e};
    return colors;
}

std::optional<Rgb> TerminalQueryColors::resolve_color(std::size_t index,
                                                      const terminal_engine::ColorTable& table) const {
    namespace named = terminal_engine::named;
    if (index < named::kCount) {
        if (const auto& set = table[index]) return *set;
    }
    if (index < 16) return palette[index];
    if (index < 256) return terminal_engine::xterm_color(static_cast<std::uint8_t>(index));
    switch (index) {
        case named::kForeground:
            return foreground;
        case named::kBackground:
            return background;
        case named::kCursor:
            return cursor;
        case named::kBrightForeground:
        case named::kDimForeground:
            return foreground;
        default:
            break;
    }
    // The offset into the eight dim slots is the palette index: kDimBlack + 3 gives palette[3].
    if (index >= named::kDimBlack && index < named::kDimBlack + 8) return palette[index - named::kDimBlack];
    return std::nullopt;
}

}  // namespace terminal_ui::protocol::query_colors
