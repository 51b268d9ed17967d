#pragma once
// The element that draws the visible rows of one terminal. The view builds a new one every frame with everything
// it draws; what survives between frames is the shared paint cache. Paint brings the cache up to date for the rows
// that changed, then paints the rounded selection and find highlights, and per row the cell backgrounds, a block
// cursor, the row's text runs and geometric glyphs, and a bar cursor. The cursor's row is a part of the frame that
// a blink paints again alone (see `CursorBlinkPart`).
//
// UI thread only.

#include <memory>

#include "terminal_ui/grid/paint_cache.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/window/window.hpp"

namespace terminal_ui::grid {

// What the view and the frame it drew last share about the cursor's blink: the grid paints the cursor's row as a
// part of the frame and names it here, and a blink sets `active` and paints that part again, so that the window
// is neither built nor laid out again and only the cursor's cells are sent.
struct CursorBlinkPart {
    bool active = false;  // the cursor drawn: focused, and in its visible phase
    std::optional<ui::Window::PartId> part;
    ui::WindowHandle window;
};

class TerminalGrid final : public ui::Element {
public:
    TerminalGrid(TerminalGridInputs inputs, std::shared_ptr<TerminalGridPaintCache> paint_cache,
                 std::shared_ptr<CursorBlinkPart> blink = nullptr)
        : inputs_(std::move(inputs)), paint_cache_(std::move(paint_cache)), blink_(std::move(blink)) {}

    // A node of columns x cell width by rows x line height.
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

    const TerminalGridInputs& inputs() const { return inputs_; }

private:
    void paint_highlights(ui::Point<float> origin, ui::Window& window) const;
    void paint_row(std::size_t row, ui::Point<float> origin, ui::Window& window);
    // The cursor's row, as a part of the frame a blink paints again.
    void paint_cursor_row(ui::Point<float> origin, ui::Window& window);
    // The row's underlines (single, double, curly, dotted, dashed), strike-throughs and overlines, over its text.
    void paint_decorations(std::size_t row, ui::Point<float> origin, ui::Window& window) const;

    TerminalGridInputs inputs_;
    std::shared_ptr<TerminalGridPaintCache> paint_cache_;
    std::shared_ptr<CursorBlinkPart> blink_;
};

// The rounded radius of highlights in a cell of this size: the requested one, at most half the cell either way.
float effective_corner_radius(float requested, float cell_width, float line_height);

}  // namespace terminal_ui::grid
