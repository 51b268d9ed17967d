#include "terminal_ui/protocol/query_colors.hpp"

namespace terminal_ui::protocol::query_colors {

TerminalQueryColors TerminalQueryColors::defaults() {
    constexpr std::array<std::uint32_t, 16> xterm = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                                     0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                                     0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    auto rgb = [](std::uint32_t v) {
        return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    TerminalQueryColors colors{};
    for (std::size_t i = 0; i < xterm.size(); ++i) colors.palette[i] = rgb(xterm[i]);
    colors.foreground = rgb(0xe5e5e5);
    colors.background = rgb(0x1e1e1e);
    return colors;
}

std::optional<Rgb> TerminalQueryColors::resolve_color(std::size_t index,
                                                      const terminal_engine::ColorTable& table) const {
    namespace named = terminal_engine::named;
    if (index < named::kCount) {
        if (const auto& set = table[index]) return *set;
    }
    if (index < 16) return palette[index];
    if (index < 232) {
        const auto n = index - 16;
        auto component = [](std::size_t c) { return static_cast<std::uint8_t>(c == 0 ? 0 : c * 40 + 55); };
        return Rgb{component(n / 36), component((n / 6) % 6), component(n % 6)};
    }
    if (index < 256) {
        const auto grey = static_cast<std::uint8_t>((index - 232) * 10 + 8);
        return Rgb{grey, grey, grey};
    }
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
    if (index >= named::kDimBlack && index < named::kDimBlack + 8) return palette[index - named::kDimBlack];
    return std::nullopt;
}

}  // namespace terminal_ui::protocol::query_colors
