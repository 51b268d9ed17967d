#pragma once
// How many cells fit into the view's bounds, and which cell lies under the pointer. Pure functions of the bounds,
// the padding and the cell size; the view measures the cell width (the advance of "M") and passes it in.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "terminal_ui/runtime/config.hpp"
#include "terminal_ui/view/selection.hpp"
#include "terminal_ui/view/terminal_config.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace terminal_ui::view {

// The lane kept free at the right edge for the vertical scrollbar.
inline constexpr float kScrollbarLaneWidth = 16;
// The cell width when the font's "M" cannot be measured.
inline constexpr float kFallbackCellWidth = 9;

struct TerminalLayout {
    ui::Point<float> origin;  // offset of the first cell from the bounds' origin
    float cell_width = 0;
    float cell_height = 0;
    std::uint16_t columns = 1;  // each at least 1
    std::uint16_t rows = 1;
    friend bool operator==(const TerminalLayout&, const TerminalLayout&) = default;

    runtime::TerminalGeometry geometry() const { return {cell_width, cell_height, columns, rows}; }
};

// The cells of `cell_width` x `cell_height` that fit into `bounds` less the padding and the scrollbar lane. A
// `cell_width` of 0 or less (the font could not be measured) counts as `kFallbackCellWidth`.
TerminalLayout layout_terminal(ui::Size<float> bounds, const TerminalPadding& padding, float cell_width,
                               float cell_height);

// Where cell (0, 0) lies in the window: the grid bounds' origin moved by the left and top padding ((0, 0) without
// bounds).
ui::Point<float> grid_origin(const std::optional<ui::Bounds>& grid_bounds, const TerminalPadding& padding);

// The viewport cell under a window position, or none off the grid (on the padding, beside or below the rows) and
// before the grid was laid out (no metrics). With `clamp` a point off the grid gives the nearest cell instead.
std::optional<ViewportCell> cell_at_position(ui::Point<float> position, const std::optional<ui::Bounds>& grid_bounds,
                                             const TerminalPadding& padding,
                                             const std::optional<runtime::TerminalGeometry>& metrics,
                                             bool clamp = false);

}  // namespace terminal_ui::view
