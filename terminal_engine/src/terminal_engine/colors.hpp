#pragma once
// The colour table programs change with OSC 4/10/11/12 and reset with OSC 104/110/111/112: one optional RGB value
// per index 0..268 (palette, then foreground, background, cursor, dim colours, bright and dim foreground). An unset
// entry means "the owner's theme decides".

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "terminal_engine/cell.hpp"

namespace terminal_engine {

class ColorTable {
public:
    const std::optional<Rgb>& operator[](std::size_t index) const { return colors_.at(index); }
    void set(std::size_t index, Rgb rgb) { colors_.at(index) = rgb; }
    void reset(std::size_t index) { colors_.at(index).reset(); }
    void reset_all() { colors_.fill(std::nullopt); }

private:
    std::array<std::optional<Rgb>, named::kCount> colors_{};
};

// Parses an X11 colour specification as programs send them: "rgb:r/g/b" with 1 to 4 hex digits per component
// (scaled to 8 bits) or "#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb" (most significant digits kept).
std::optional<Rgb> parse_color_spec(std::string_view spec);

// The reply form of a colour: "rgb:rrrr/gggg/bbbb".
std::string format_color_spec(Rgb rgb);

// xterm's fixed 256-colour palette: its 16 standard colours, the 6x6x6 cube (levels 0, 95, 135, 175, 215, 255) and
// the 24 greys from 8 to 238.
Rgb xterm_color(std::uint8_t index);
// The entry of the cube or the greys (16..255) nearest to `rgb`.
std::uint8_t nearest_xterm_color(Rgb rgb);

}  // namespace terminal_engine
