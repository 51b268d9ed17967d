#pragma once
// The colours a terminal answers to colour queries of programs (OSC 4, 10, 11, 12 with "?") when the program has
// not set the colour itself.

#include <array>
#include <cstddef>
#include <optional>

#include "terminal_engine/cell.hpp"
#include "terminal_engine/colors.hpp"

namespace terminal_ui::protocol::query_colors {

using Rgb = terminal_engine::Rgb;

struct TerminalQueryColors {
    std::optional<Rgb> cursor;    // none: cursor queries stay unanswered
    std::array<Rgb, 16> palette;  // black .. bright white
    Rgb foreground;
    Rgb background;

    // The xterm 16-colour palette, foreground e5e5e5, background 1e1e1e, no cursor colour.
    static TerminalQueryColors defaults();

    // The colour for a colour-table index: the program's own value when it set one, else the answer derived from
    // these colours (the 256-colour cube and grey ramp computed, dim variants answered with the normal colour).
    std::optional<Rgb> resolve_color(std::size_t index, const terminal_engine::ColorTable& table) const;

    friend bool operator==(const TerminalQueryColors&, const TerminalQueryColors&) = default;
};

}  // namespace terminal_ui::protocol::query_colors
