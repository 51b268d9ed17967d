/*
 * Converts between pixels and terminal cells in both directions. `layout_terminal` takes the
 * padding and the scrollbar lane off the bounds and divides the rest into whole cells, at least
 * one each way. `cell_at_position` goes the other way: it moves a window position by `grid_origin`
 * and divides by the cell size of the geometry it is given. The arithmetic runs in double and is
 * brought into range before each cast to an integer, because casting a floating-point value that
 * does not fit is undefined.
 */
#include "terminal_ui/view/terminal_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace terminal_ui::view {

namespace {

// The divisor is at least 1, so a zero cell size cannot divide by zero, and the result lies in
// 1..65535 however small or large the space is.
std::uint16_t cells_in(float available, float cell) {
    const double count = std::floor(static_cast<double>(available) / std::max(static_cast<double>(cell), 1.0));
    const double clamped = std::clamp(count, 0.0, static_cast<double>(std::numeric_limits<std::uint16_t>::max()));
    return std::max<std::uint16_t>(static_cast<std::uint16_t>(clamped), 1);
}

std::size_t saturating_index(double value) {
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

}  // namespace

TerminalLayout layout_terminal(ui::Size<float> bounds, const TerminalPadding& padding, float cell_width,
                               float cell_height) {
    float width = std::max(0.0f, bounds.width - static_cast<float>(padding.left + padding.right));
    // A view 900 wide with 8 of padding on each side leaves 884, less the lane of 16 makes 868: at
    // a cell width of 9 that is 96 columns. Space narrower than the lane becomes 0, which still
    // yields one column.
    width = width < kScrollbarLaneWidth ? 0.0f : width - kScrollbarLaneWidth;
    const float height = std::max(0.0f, bounds.height - static_cast<float>(padding.top + padding.bottom));
    TerminalLayout layout;
    layout.cell_width = cell_width > 0 ? cell_width : kFallbackCellWidth;
    layout.cell_height = cell_height;
    layout.columns = cells_in(width, layout.cell_width);
    layout.rows = cells_in(height, cell_height);
    layout.origin = {static_cast<float>(padding.left), static_cast<float>(padding.top)};
    return layout;
}

ui::Point<float> grid_origin(const std::optional<ui::Bounds>& grid_bounds, const TerminalPadding& padding) {
    if (!grid_bounds) return {0, 0};
    return {grid_bounds->origin.x + static_cast<float>(padding.left),
            grid_bounds->origin.y + static_cast<float>(padding.top)};
}

std::optional<ViewportCell> cell_at_position(ui::Point<float> position, const std::optional<ui::Bounds>& grid_bounds,
                                             const TerminalPadding& padding,
                                             const std::optional<runtime::TerminalGeometry>& metrics, bool clamp) {
    // Zero counts must leave here, since the clamped branch subtracts `1u` from them and would
    // wrap to a huge index.
    if (!metrics || metrics->columns == 0 || metrics->lines == 0) return std::nullopt;
    const ui::Point<float> origin = grid_origin(grid_bounds, padding);
    const double width = static_cast<double>(metrics->columns) * metrics->cell_width;
    const double height = static_cast<double>(metrics->lines) * metrics->cell_height;
    // With the counts above zero, this also guarantees positive cell sizes for the divisions
    // below.
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double x = static_cast<double>(position.x) - origin.x;
    const double y = static_cast<double>(position.y) - origin.y;
    // The far edges are exclusive: with 80 columns of 9 pixels, x = 719 is column 79 and x = 720
    // is off the grid.
    if (!(x >= 0 && x < width && y >= 0 && y < height)) {
        if (!clamp) return std::nullopt;
    }
    if (clamp) {
        // Just inside the grid's far edges: the nearest cell of a point in the padding or past the last cell.
        const double inside_x = std::clamp(x, 0.0, std::nextafter(width, 0.0));
        const double inside_y = std::clamp(y, 0.0, std::nextafter(height, 0.0));
        // The minimum covers a quotient that rounds up to the column count although the position
        // lies just inside the edge.
        const std::size_t column =
            std::min<std::size_t>(saturating_index(std::floor(inside_x / metrics->cell_width)), metrics->columns - 1u);
        const std::size_t row =
            std::min<std::size_t>(saturating_index(std::floor(inside_y / metrics->cell_height)), metrics->lines - 1u);
        return ViewportCell{column, row};
    }
    const std::size_t column = saturating_index(std::floor(x / metrics->cell_width));
    const std::size_t row = saturating_index(std::floor(y / metrics->cell_height));
    // The same rounding can occur without `clamp`; here it gives no cell rather than the last one.
    if (column >= metrics->columns || row >= metrics->lines) return std::nullopt;
    return ViewportCell{column, row};
}

}  // namespace terminal_ui::view
