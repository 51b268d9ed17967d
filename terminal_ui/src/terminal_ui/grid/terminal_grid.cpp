/*
 * Paints a terminal's cell grid, given as inputs for one frame, into a window. Painting first
 * brings the shared paint cache up to date, then draws the rounded highlights, then each row from
 * its cached operations. With parts attached, the rows are not drawn directly: each becomes a
 * window part whose callback paints that one row from a retained copy of the grid. Between frames
 * GridParts changes the inputs of that copy, runs the cache pass again and reports which rows must
 * be painted again. The copy and the element share one cache, so a cache pass has to precede any
 * painting of rows.
 */
#include "terminal_ui/grid/terminal_grid.hpp"

#include <algorithm>

#include "ui_framework/window/window.hpp"
#include "ui_primitives/selection_path/selection_path.hpp"

namespace terminal_ui::grid {

using ui_primitives::selection_path::HighlightedRange;
using ui_primitives::selection_path::HighlightedRangeLine;

namespace {

// A quad between snapped edges; nothing when it snaps to no area.
void paint_snapped_quad(ui::Window& window, float x0, float y0, float x1, float y1, const ui::Hsla& color) {
    // Each edge is snapped by itself, rather than an origin and a size, so two quads given the
    // same shared edge meet there without a gap or an overlap.
    const float left = snap(x0), top = snap(y0), right = snap(x1), bottom = snap(y1);
    // Written as a negated comparison so that a NaN edge is turned away too.
    if (!(right - left > 0) || !(bottom - top > 0)) return;
    ui::Quad quad;
    quad.bounds = ui::Bounds{{left, top}, {right - left, bottom - top}};
    quad.background = ui::Background::color(color);
    window.paint_quad(quad);
}

// Paints the rectangle exactly as given, with no snapping; the cursor is drawn this way.
void paint_quad(ui::Window& window, float x, float y, float width, float height, const ui::Hsla& color) {
    ui::Quad quad;
    quad.bounds = ui::Bounds{{x, y}, {width, height}};
    quad.background = ui::Background::color(color);
    window.paint_quad(quad);
}

void paint_outline(ui::Window& window, const HighlightedRange& range, const ui::Hsla& color) {
    for (const ui::Path& path : range.outline_paths()) window.paint_path(path, color);
}

// Where a cell's lines sit, from its top: the underline just below the baseline (the text is centred in its line,
// its descent about a fifth of the font size), the strike-through at about the middle of lower-case letters.
struct DecorationBands {
    // Offset of the stroke's top edge, not of its middle; the same holds for the strike-through.
    float underline = 0;
    float strikethrough = 0;
    float curl = 0;  // the wave's height above and below its middle
};

// With a 14 px font, a 20 px line and a thickness of 1, the baseline is 17 - 2.8 = 14.2, the
// underline sits at 15.32, the strike-through at 10 and the curl is 1.4.
DecorationBands decoration_bands(float font_size, float line_height, float thickness) {
    const float baseline = (line_height + font_size) / 2 - font_size * 0.2f;
    DecorationBands bands;
    // The cap keeps two thicknesses free above the cell's bottom, which is what the lower stroke
    // of a double underline needs.
    bands.underline = std::min(baseline + std::max(1.0f, font_size * 0.08f), line_height - 2 * thickness);
    bands.strikethrough = baseline - font_size * 0.3f;
    // The wave gets at most half the room left under the underline, but at least one pixel so that
    // it still reads as a wave.
    bands.curl = std::max(1.0f, std::min(font_size * 0.1f, (line_height - bands.underline) / 2));
    return bands;
}

// A wave from x0 to x1 around `middle`, one period a cell.
ui::Path curly_line(float x0, float x1, float middle, float height, float period) {
    ui::Path path;
    path.move_to({x0, middle});
    const float half = period / 2;
    bool up = true;
    // Each step draws half a period, alternately above and below the middle. The small margin
    // stops rounding in the repeated addition from adding a sliver at the end.
    for (float x = x0; x < x1 - 0.01f; x += half) {
        const float end = std::min(x + half, x1);
        // A quadratic curve reaches only half way to its control point, so the control point is
        // placed at twice the wanted height. The last half wave is shortened to end at x1.
        path.quadratic_to({(x + end) / 2, middle + (up ? -height : height) * 2}, {end, middle});
        up = !up;
    }
    return path;
}

}  // namespace

// Limits the radius to half of the smaller cell side, so the corners of a highlight one cell wide
// cannot overlap. A request of 6 in a cell of 8 by 18 gives 4.
float effective_corner_radius(float requested, float cell_width, float line_height) {
    return std::min({requested, line_height / 2, cell_width / 2});
}

// The size follows from the inputs alone: 80 columns of 8 px and 24 rows of 18 px ask for 640 by
// 432.
ui::LayoutId TerminalGrid::request_layout(ui::Window& window, ui::App&) {
    ui::Style style;
    style.layout.size = {ui::px(static_cast<float>(inputs_.columns) * inputs_.cell_width),
                         ui::px(static_cast<float>(inputs_.row_count) * inputs_.line_height)};
    return window.request_layout(style);
}

void TerminalGrid::prepaint(ui::Bounds, ui::Window& window, ui::App&) {
    if (inputs_.automation_text) window.add_automation_text(*inputs_.automation_text);
}

void TerminalGrid::paint(ui::Bounds bounds, ui::Window& window, ui::App&) {
    // Comes first because both ways of painting rows below read the operations and font faces held
    // by the cache.
    paint_cache_->prepare_pass(inputs_);
    // The previous frame's parts are dropped before the early return, so a grid without rows
    // leaves GridParts empty and its methods answer with nothing.
    if (parts_) {
        parts_->rows.clear();
        parts_->grid.reset();
    }
    if (inputs_.row_count == 0) return;
    // Highlights go under the rows; painted later, they would cover the text.
    paint_highlights(bounds.origin, window);
    if (parts_) {
        paint_row_parts(bounds.origin, window);
        return;
    }
    for (std::size_t row = 0; row < inputs_.row_count; ++row) paint_row(row, bounds.origin, window);
}

void TerminalGrid::paint_row_parts(ui::Point<float> origin, ui::Window& window) {
    // The copy the parts paint from until the next frame: nothing damaged, no automation text (the frame's tree
    // has it).
    TerminalGridInputs inputs = inputs_;
    // GridParts::set_cursor_active passes these inputs to another cache pass, where leftover
    // damage would name rows that this frame has already rebuilt.
    inputs.damage = TerminalGridPaintDamage::none();
    inputs.automation_text.reset();
    // The callbacks below share ownership of this copy, so they can run after the element itself
    // is gone. Changing the copy's inputs changes what they paint.
    parts_->grid = std::make_shared<TerminalGrid>(std::move(inputs), paint_cache_);
    parts_->window = window.handle();
    parts_->rows.reserve(inputs_.row_count);
    // A row's band, with half a line above and below and a cell either side, where glyphs' ink may reach.
    const float cw = inputs_.cell_width;
    const float lh = inputs_.line_height;
    const float width = (static_cast<float>(inputs_.columns) + 2) * cw;
    for (std::size_t row = 0; row < inputs_.row_count; ++row) {
        // For row 3 with a line height of 20 and an origin of 0, the band runs from 50 to 90
        // around the row's own 60 to 80.
        const ui::Bounds damage{{origin.x - cw, origin.y + (static_cast<float>(row) - 0.5f) * lh}, {width, 2 * lh}};
        // Parts are added in row order, so the index in `rows` is the row number; cursor_part
        // relies on this.
        parts_->rows.push_back(window.paint_part(
            damage, [grid = parts_->grid, row, origin](ui::Window& w) { grid->paint_row(row, origin, w); }));
    }
}

// The part that draws the cursor, or nothing when no grid is retained, the cursor is hidden or its
// row has no part.
std::optional<ui::Window::PartId> GridParts::cursor_part() const {
    if (!grid) return std::nullopt;
    const TerminalGridInputs& in = grid->inputs_;
    if (!in.cursor_shown || in.cursor_row >= rows.size()) return std::nullopt;
    return rows[in.cursor_row];
}

// Switches the blink phase in the retained inputs without painting anything; the row whose picture
// changes is the one cursor_part names.
void GridParts::set_cursor_active(bool active) {
    if (!grid) return;
    // A block cursor's cell changes its text colour with the phase: the row's operations follow it.
    grid->inputs_.cursor_active = active;
    grid->paint_cache_->prepare_pass(grid->inputs_);
}

// Moves the retained grid on to new inputs and returns the rows to paint again, ascending and
// without duplicates. No value means the parts cannot be reused and a full paint is needed; an
// empty list means that nothing has to be painted.
std::optional<std::vector<std::size_t>> GridParts::update(TerminalGridInputs inputs) {
    if (!grid) return std::nullopt;
    TerminalGridInputs& drawn = grid->inputs_;
    // The parts' number and bands were fixed from these values when they were registered, so a
    // change in any of them rules out reuse.
    if (inputs.row_count != rows.size() || inputs.row_count != drawn.row_count || inputs.columns != drawn.columns ||
        inputs.cell_width != drawn.cell_width || inputs.line_height != drawn.line_height ||
        inputs.font_size != drawn.font_size)
        return std::nullopt;
    std::vector<std::size_t> repaint;
    // The cursor is drawn by its row's part: the row it left and the row it is on are painted again.
    if (drawn.cursor_shown) repaint.push_back(drawn.cursor_row);
    // Both cursor rows are collected before the assignment below, which overwrites the old
    // position.
    if (inputs.cursor_shown && inputs.cursor_row < inputs.row_count) repaint.push_back(inputs.cursor_row);
    inputs.automation_text.reset();
    // `drawn` refers to the inputs of the grid that the part callbacks hold, so from here on they
    // paint the new frame.
    drawn = std::move(inputs);
    const TerminalGridPaintCache::Pass pass = grid->paint_cache_->prepare_pass(drawn);
    // Cleared only after the pass, which needs the new damage to choose its rows.
    drawn.damage = TerminalGridPaintDamage::none();
    repaint.insert(repaint.end(), pass.rebuilt_rows.begin(), pass.rebuilt_rows.end());
    std::sort(repaint.begin(), repaint.end());
    // Removing neighbours is enough once sorted: a cursor moving from row 4 to 5 with both rebuilt
    // gives 4, 5, 4, 5, which becomes 4, 5.
    repaint.erase(std::unique(repaint.begin(), repaint.end()), repaint.end());
    return repaint;
}

// Draws the selection and the search matches as rounded shapes. Without a positive radius it draws
// nothing, as highlights are then part of the rows' cell backgrounds.
void TerminalGrid::paint_highlights(ui::Point<float> origin, ui::Window& window) const {
    if (!inputs_.selection_corner_radius || !(*inputs_.selection_corner_radius > 0) || !inputs_.rows) return;
    const float cw = inputs_.cell_width;
    const float lh = inputs_.line_height;
    const float radius = effective_corner_radius(*inputs_.selection_corner_radius, cw, lh);
    if (!(radius > 0)) return;
    auto cell_x = [&](std::size_t column) { return origin.x + static_cast<float>(column) * cw; };
    auto row_y = [&](std::size_t row) { return origin.y + static_cast<float>(row) * lh; };
    const RenderRows& rows = *inputs_.rows;
    // Bounds the loops by both counts, since the row list and the stated row count arrive as
    // separate inputs.
    const std::size_t row_count = std::min(rows.size(), inputs_.row_count);

    // The whole selection is gathered into one shape with a line per selected row, so its outline
    // can run on from row to row.
    HighlightedRange selection{{}, 0, lh, radius};
    for (std::size_t r = 0; r < row_count; ++r) {
        const RenderRow& cells = *rows[r];
        const auto first = std::find_if(cells.begin(), cells.end(), [](const CellRenderInfo& c) { return c.selected; });
        if (first == cells.end()) continue;
        // Searching from the back finds the right end. The line covers everything between the two
        // ends, including cells there that are not marked.
        const auto last =
            std::find_if(cells.rbegin(), cells.rend(), [](const CellRenderInfo& c) { return c.selected; });
        if (selection.lines.empty()) selection.start_y = row_y(r);
        // One cell width is added because the last column is inclusive: columns 5 to 9 at 8 px
        // span 40 to 80.
        selection.lines.push_back(HighlightedRangeLine{cell_x(first->column), cell_x(last->column) + cw});
    }
    if (!selection.lines.empty()) paint_outline(window, selection, inputs_.selection_color);

    // Runs of consecutive cells with the same mark, each a rounded shape of its own.
    auto paint_runs = [&](auto marked, const ui::Hsla& color) {
        for (std::size_t r = 0; r < row_count; ++r) {
            const RenderRow& cells = *rows[r];
            std::size_t i = 0;
            while (i < cells.size()) {
                if (!marked(cells[i])) {
                    ++i;
                    continue;
                }
                const std::size_t first = i;
                while (i < cells.size() && marked(cells[i])) ++i;
                // At this point `i` is one past the run, so its last cell is i - 1.
                const HighlightedRange run{
                    {{cell_x(cells[first].column), cell_x(cells[i - 1].column) + cw}}, row_y(r), lh, radius};
                paint_outline(window, run, color);
            }
        }
    };
    // Cells of the current match are left out here so they are not painted in both colours. If
    // cells 2 to 8 match and 4 to 5 are current, this draws 2 to 3 and 6 to 8.
    paint_runs([](const CellRenderInfo& c) { return c.other_match && !c.current_match; }, inputs_.find_highlight_color);
    paint_runs([](const CellRenderInfo& c) { return c.current_match; }, inputs_.current_match_color);
}

// Paints one row in layers: backgrounds, block cursor, glyphs, line decorations, bar cursor. It
// also stores newly shaped text in the cache, so painting the row again reuses it.
void TerminalGrid::paint_row(std::size_t row, ui::Point<float> origin, ui::Window& window) {
    TerminalGridPaintCache& cache = *paint_cache_;
    if (row >= cache.cached_rows.size()) return;
    CachedRowPaintOps& ops = cache.cached_rows[row];
    const float cw = inputs_.cell_width;
    const float lh = inputs_.line_height;
    auto cell_x = [&](std::size_t column) { return origin.x + static_cast<float>(column) * cw; };
    const float y = origin.y + static_cast<float>(row) * lh;
    // In the hidden blink phase neither cursor shape is drawn.
    const bool cursor_here = inputs_.cursor_shown && inputs_.cursor_active && inputs_.cursor_row == row;

    // A run's end is exclusive and therefore already its right edge: cells 3 up to 7 at 8 px cover
    // 24 to 56.
    for (const BackgroundRun& run : ops.background_runs)
        if (run.end > run.first) paint_snapped_quad(window, cell_x(run.first), y, cell_x(run.end), y + lh, run.color);

    // The block goes beneath the glyphs so that the character under the cursor stays readable.
    if (cursor_here && inputs_.cursor_block)
        paint_quad(window, cell_x(inputs_.cursor_column), y, cw, lh, inputs_.cursor_color);

    const float thickness = stroke_thickness(inputs_.font_size);
    for (std::size_t i = 0; i < ops.ops.size(); ++i) {
        const TextDrawOp& op = ops.ops[i];
        if (const auto* text = std::get_if<draw_op::Text>(&op)) {
            // The slots run parallel to the operations, so the list is grown to full length before
            // being indexed.
            if (i >= ops.shaped.size()) ops.shaped.resize(ops.ops.size());
            if (!ops.shaped[i]) {
                std::optional<ui::UnderlineStyle> underline;
                if (text->underline)
                    underline =
                        ui::UnderlineStyle{text->underline->color, text->underline->thickness, text->underline->wavy};
                // The faces are optional in the cache and are dereferenced unchecked, so they must
                // be set before a row with text is painted.
                const ui::Font& face = text->italic ? (text->bold ? *cache.bold_italic_font : *cache.italic_font)
                                       : text->bold ? *cache.bold_font
                                                    : *cache.regular_font;
                // The run's length is in bytes, not cells, and covers the whole string.
                const ui::TextRun run{text->text->size(), face, text->color, std::nullopt, underline, std::nullopt};
                ops.shaped[i] = window.text_system().shape_line_without_cache(*text->text, inputs_.font_size,
                                                                              std::span(&run, 1), cw);
            }
            window.paint_shaped_line(*ops.shaped[i], {cell_x(text->column), y}, lh);
        } else if (const auto* block = std::get_if<draw_op::Block>(&op)) {
            const float x = cell_x(block->column);
            for (std::size_t k = 0; k < block->geometry.count; ++k) {
                // Rectangle edges are fractions of the cell: 0.5 to 1 in column 2 at 8 px covers
                // 20 to 24.
                const BlockRect& r = block->geometry.rects[k];
                paint_snapped_quad(window, x + r.x0 * cw, y + r.y0 * lh, x + r.x1 * cw, y + r.y1 * lh,
                                   block->color.opacity(r.alpha));
            }
        } else if (const auto* arc = std::get_if<draw_op::Arc>(&op)) {
            if (auto path = rounded_corner_path(arc->character, cell_x(arc->column), y, cw, lh, thickness))
                window.paint_path(path->stroked(thickness), arc->color);
        } else if (const auto* diagonal = std::get_if<draw_op::Diagonal>(&op)) {
            for (const ui::Path& path : diagonal_paths(diagonal->character, cell_x(diagonal->column), y, cw, lh))
                window.paint_path(path.stroked(thickness), diagonal->color);
        }
    }

    // Decorations follow the glyphs so that a strike-through lies over the letters. They are read
    // from the frame's cells, not from the cached operations.
    paint_decorations(row, origin, window);

    // The bar is drawn last, over the glyphs, and its width is kept between 1 and 2 px.
    if (cursor_here && !inputs_.cursor_block)
        paint_quad(window, cell_x(inputs_.cursor_column), y, std::min(2.0f, std::max(1.0f, cw)), lh,
                   inputs_.cursor_color);
}

void TerminalGrid::paint_decorations(std::size_t row, ui::Point<float> origin, ui::Window& window) const {
    if (!inputs_.rows || row >= inputs_.rows->size()) return;
    const RenderRow& cells = *(*inputs_.rows)[row];
    const float cw = inputs_.cell_width;
    const float lh = inputs_.line_height;
    const float y = origin.y + static_cast<float>(row) * lh;
    const float thickness = stroke_thickness(inputs_.font_size);
    const DecorationBands bands = decoration_bands(inputs_.font_size, lh, thickness);
    using Underline = CellRenderInfo::Underline;

    // Runs of neighbouring cells with the same line in the same colour are drawn as one, so that dots, dashes and
    // waves keep their rhythm across the run.
    auto runs = [&](auto has, auto colour, auto draw) {
        // `has` picks the cells, `colour` splits them and `draw` gets each run once. Four red
        // cells followed by three blue ones make two calls.
        std::size_t i = 0;
        while (i < cells.size()) {
            if (!has(cells[i])) {
                ++i;
                continue;
            }
            const std::size_t first = i;
            const ui::Hsla color = colour(cells[i]);
            while (i < cells.size() && has(cells[i]) && same_color_bits(colour(cells[i]), color)) ++i;
            // Positions come from the cells' column numbers, not from their indexes in the row.
            const float x0 = origin.x + static_cast<float>(cells[first].column) * cw;
            const float x1 = origin.x + static_cast<float>(cells[i - 1].column + 1) * cw;
            draw(cells[first], x0, x1, color);
        }
    };
    const auto text_colour = [](const CellRenderInfo& c) { return c.foreground; };
    const auto line_colour = [](const CellRenderInfo& c) { return c.decoration_color; };

    // Underlines have a colour of their own, while strike-through and overline below take the text
    // colour. Cells that draw no glyph get no line and end a run.
    runs([](const CellRenderInfo& c) { return c.underline != Underline::None && c.draw_glyph; }, line_colour,
         [&](const CellRenderInfo& first, float x0, float x1, const ui::Hsla& color) {
             const float top = y + bands.underline;
             switch (first.underline) {
                 case Underline::None:
                     break;
                 case Underline::Single:
                     paint_snapped_quad(window, x0, top, x1, top + thickness, color);
                     break;
                 case Underline::Double:
                     // The strokes lie either side of the single underline's place: with its top
                     // at 15 and a thickness of 1 they cover 14 to 15 and 16 to 17.
                     paint_snapped_quad(window, x0, top - thickness, x1, top, color);
                     paint_snapped_quad(window, x0, top + thickness, x1, top + 2 * thickness, color);
                     break;
                 case Underline::Dotted:
                 case Underline::Dashed: {
                     // Gaps are as long as the marks. A dash is half a cell, so the dash pattern
                     // repeats once per cell, and the last mark is cut off at the run's end.
                     const float on = first.underline == Underline::Dotted ? thickness : cw / 2;
                     for (float x = x0; x < x1; x += 2 * on) {
                         paint_snapped_quad(window, x, top, std::min(x + on, x1), top + thickness, color);
                     }
                     break;
                 }
                 case Underline::Curly:
                     // Half a thickness is added because the wave is given by its middle, which
                     // puts it on the centre line of a single underline.
                     window.paint_path(curly_line(x0, x1, top + thickness / 2, bands.curl, cw).stroked(thickness),
                                       color);
                     break;
             }
         });
    runs([](const CellRenderInfo& c) { return c.strikethrough && c.draw_glyph; }, text_colour,
         [&](const CellRenderInfo&, float x0, float x1, const ui::Hsla& color) {
             paint_snapped_quad(window, x0, y + bands.strikethrough, x1, y + bands.strikethrough + thickness, color);
         });
    runs([](const CellRenderInfo& c) { return c.overline && c.draw_glyph; }, text_colour,
         [&](const CellRenderInfo&, float x0, float x1, const ui::Hsla& color) {
             // The stroke hangs down from the cell's top edge, so it stays inside its own row.
             paint_snapped_quad(window, x0, y, x1, y + thickness, color);
         });
}

}  // namespace terminal_ui::grid
