#pragma once
// The element that draws the visible rows of one terminal. The view builds a new one every frame with everything
// it draws; what survives between frames is the shared paint cache. Paint brings the cache up to date for the rows
// that changed, then paints the rounded selection and find highlights, and per row the cell backgrounds, a block
// cursor, the row's text runs and geometric glyphs, and a bar cursor.
//
// UI thread only.

#include <memory>

#include "terminal_ui/grid/paint_cache.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {
class Window;
}

namespace terminal_ui::grid {

class TerminalGrid final : public ui::Element {
public:
    TerminalGrid(TerminalGridInputs inputs, std::shared_ptr<TerminalGridPaintCache> paint_cache)
        : inputs_(std::move(inputs)), paint_cache_(std::move(paint_cache)) {}

    // A node of columns x cell width by rows x line height.
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

    const TerminalGridInputs& inputs() const { return inputs_; }

private:
    void paint_highlights(ui::Point<float> origin, ui::Window& window) const;
    void paint_row(std::size_t row, ui::Point<float> origin, ui::Window& window);
    // The row's underlines (single, double, curly, dotted, dashed), strike-throughs and overlines, over its text.
    void paint_decorations(std::size_t row, ui::Point<float> origin, ui::Window& window) const;

    TerminalGridInputs inputs_;
    std::shared_ptr<TerminalGridPaintCache> paint_cache_;
};

// The rounded radius of highlights in a cell of this size: the requested one, at most half the cell either way.
float effective_corner_radius(float requested, float cell_width, float line_height);

}  // namespace terminal_ui::grid
