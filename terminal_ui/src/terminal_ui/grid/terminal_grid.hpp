#pragma once
// The element that draws the visible rows of one terminal. The view builds a new one every frame with everything
// it draws; what survives between frames is the shared paint cache. Paint brings the cache up to date for the rows
// that changed, then paints the rounded selection and find highlights, and per row the cell backgrounds, a block
// cursor, the row's text runs and geometric glyphs, and a bar cursor. Each row is a part of the frame that can be
// painted again alone, for a blink or for cells the program wrote (see `GridParts`).
//
// UI thread only.

#include <memory>

#include "terminal_ui/grid/paint_cache.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/window/window.hpp"

namespace terminal_ui::grid {

struct GridParts;

class TerminalGrid final : public ui::Element {
public:
    TerminalGrid(TerminalGridInputs inputs, std::shared_ptr<TerminalGridPaintCache> paint_cache,
                 std::shared_ptr<GridParts> parts = nullptr)
        : inputs_(std::move(inputs)), paint_cache_(std::move(paint_cache)), parts_(std::move(parts)) {}

    // A node of columns x cell width by rows x line height.
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

    const TerminalGridInputs& inputs() const { return inputs_; }

private:
    friend struct GridParts;

    void paint_highlights(ui::Point<float> origin, ui::Window& window) const;
    void paint_row(std::size_t row, ui::Point<float> origin, ui::Window& window);
    // Every row as a part of the frame, painted from a copy of this frame's inputs that `parts_` keeps.
    void paint_row_parts(ui::Point<float> origin, ui::Window& window);
    // The row's underlines (single, double, curly, dotted, dashed), strike-throughs and overlines, over its text.
    void paint_decorations(std::size_t row, ui::Point<float> origin, ui::Window& window) const;

    TerminalGridInputs inputs_;
    std::shared_ptr<TerminalGridPaintCache> paint_cache_;
    std::shared_ptr<GridParts> parts_;
};

// What the view and the frame it drew last share: the grid paints each of its rows as a part of the frame, names
// the parts here and keeps the inputs they paint from. Between frames the view changes those inputs (the cursor's
// blink phase, cells the program wrote) and paints the rows that changed again alone, so that the window is
// neither built nor laid out again and only those rows are sent.
struct GridParts {
    ui::WindowHandle window;
    std::vector<ui::Window::PartId> rows;  // row by row; empty when the frame drew no rows
    std::shared_ptr<TerminalGrid> grid;    // the inputs the parts paint from

    // The part of the cursor's row, while the cursor is drawn.
    std::optional<ui::Window::PartId> cursor_part() const;
    // The cursor drawn (focused, in its visible phase) or not: brings the cursor's row up to date.
    void set_cursor_active(bool active);
    // A later state of the grid drawn last: brings the paint cache up to date and returns the rows to paint
    // again. None when `inputs` no longer fit the parts (other rows, columns or cells): the frame must be built,
    // and the paint cache has not taken `inputs`' damage.
    std::optional<std::vector<std::size_t>> update(TerminalGridInputs inputs);
};

// The rounded radius of highlights in a cell of this size: the requested one, at most half the cell either way.
float effective_corner_radius(float requested, float cell_width, float line_height);

}  // namespace terminal_ui::grid
