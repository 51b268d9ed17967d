/*
 * Keeps the drawable cells of the visible grid and decides how much of them to redo for a frame.
 * refresh compares the stored size, scroll offset and revisions with the inputs; a mismatch, or
 * damage that is not a list of lines, leads to rebuild_render_cache. Otherwise it reads the
 * damaged cells from the engine and writes them into a new row list that shares untouched rows
 * with the old one. Both paths apply colours, selection and find flags to a cell in the same way,
 * so a patched cell matches a rebuilt one.
 */
#include "terminal_ui/view/render_cache.hpp"

#include <algorithm>

#include "terminal_ui/view/cell_colors.hpp"

namespace terminal_ui::view {

namespace {

// Whether a cell lies in the painted selection, its ends taken in reading order.
class PaintedSelection {
public:
    explicit PaintedSelection(std::optional<TerminalViewportSelection> selection) {
        if (selection) ends_ = ordered_cells(*selection);
    }
    // Both ends belong to the selection. From column 5 of row 1 to column 2 of row 3, row 1 counts
    // from column 5 on, row 2 counts whole, and row 3 counts up to and including column 2.
    bool contains(std::size_t column, std::size_t row) const {
        if (!ends_) return false;
        const auto& [first, last] = *ends_;
        if (row < first.row || row > last.row) return false;
        if (row == first.row && column < first.column) return false;
        if (row == last.row && column > last.column) return false;
        return true;
    }

private:
    std::optional<std::pair<ViewportCell, ViewportCell>> ends_;
};

bool in_spans(const std::vector<FindSpan>& spans, std::size_t column) {
    return std::any_of(spans.begin(), spans.end(),
                       [&](const FindSpan& s) { return column >= s.start && column <= s.end; });
}

// A cell inside both kinds of match is flagged as the current one, so the two flags are not set
// together. Rows past the end of the highlights keep the flags they have.
void mark_find(grid::CellRenderInfo& cell, const VisibleFindHighlights& highlights) {
    if (cell.row >= highlights.size()) return;
    const RowFindHighlights& row = highlights[cell.row];
    cell.current_match = in_spans(row.current, cell.column);
    cell.other_match = !cell.current_match && in_spans(row.other, cell.column);
}

}  // namespace

grid::SharedRenderRows rebuild_render_cache(const RenderCacheInputs& in) {
    const PaintedSelection painted(in.selection.selection_for_paint(in.terminal));
    const VisibleFindHighlights highlights = visible_find_highlights(in.find, in.rows, in.columns, in.display_offset);
    const ui::Hsla foreground = in.config.foreground.to_hsla();
    const ui::Hsla background = in.config.background.to_hsla();

    CellColors colors(in.config);
    auto rows = std::make_shared<grid::RenderRows>();
    rows->reserve(in.rows);
    // Gives each position a default cell first, so that places the snapshot does not cover still
    // have a position, colours and a selection flag.
    for (std::size_t r = 0; r < in.rows; ++r) {
        auto row = std::make_shared<grid::RenderRow>(in.columns);
        for (std::size_t c = 0; c < in.columns; ++c) {
            grid::CellRenderInfo& cell = (*row)[c];
            cell.column = c;
            cell.row = r;
            cell.foreground = foreground;
            cell.background = background;
            cell.default_background = true;
            cell.selected = painted.contains(c, r);
        }
        rows->push_back(std::move(row));
    }
    const auto snapshot = in.terminal.snapshot();
    for (const auto& cell : snapshot.cells) {
        if (cell.line < 0) continue;
        const auto r = static_cast<std::size_t>(cell.line);
        // Bounds the snapshot by the size in the inputs, which the rows were allocated for; a cell
        // outside it would index past them.
        if (r >= in.rows || cell.column >= in.columns) continue;
        (*(*rows)[r])[cell.column] = build_core_cell_render_info(colors, r, painted.contains(cell.column, r), cell);
    }
    // Runs after the snapshot loop, because that loop assigns whole cells and would overwrite find
    // flags set earlier.
    for (auto& row : *rows)
        for (auto& cell : *row) mark_find(cell, highlights);
    return rows;
}

void TerminalRenderCache::reset() {
    // The empty row list is what forces the next refresh to rebuild: it fails the keys_match test
    // there whatever the other keys hold.
    render_rows = std::make_shared<const grid::RenderRows>();
    render_cache_columns = render_cache_rows = render_cache_display_offset = 0;
    render_cache_selection_revision = render_cache_find_revision = 0;
}

grid::TerminalGridPaintDamage TerminalRenderCache::refresh(const RenderCacheInputs& in,
                                                           const runtime::TerminalDamage& damage) {
    grid::TerminalGridPaintDamage paint = grid::TerminalGridPaintDamage::full();
    const auto* spans = std::get_if<std::vector<runtime::DamagedLine>>(&damage);
    const bool keys_match = !render_rows->empty() && render_cache_columns == in.columns &&
                            render_cache_rows == in.rows && render_cache_display_offset == in.display_offset &&
                            render_cache_selection_revision == in.selection.selection_revision &&
                            render_cache_find_revision == in.find.revision;
    bool rebuild = !keys_match || spans == nullptr;
    // With equal keys and no damaged line, the rows of the last frame still hold, and the same
    // shared list stays in use.
    if (!rebuild && spans->empty()) {
        paint = grid::TerminalGridPaintDamage::none();
    } else if (!rebuild) {
        const bool widths_match = std::all_of(render_rows->begin(), render_rows->end(),
                                              [&](const auto& row) { return row->size() == in.columns; });
        std::vector<grid::DamageSpan> damaged;
        damaged.reserve(spans->size());
        for (const auto& s : *spans) damaged.push_back(grid::DamageSpan{s.line, s.first, s.last});
        const grid::TerminalGridPaintDamage merged = grid::paint_damage_from_spans(damaged, in.rows);
        // Only the damaged cells are copied out of the engine, with the display offset they were read at.
        struct DamagedCells {
            std::size_t display_offset = 0;
            std::vector<TerminalCell> cells;
        };
        // The display offset is read in the same call as the cells, so the two agree. If the
        // engine has scrolled since the cache was filled, the spans would land on the wrong rows;
        // nothing is copied then and the rows are rebuilt below.
        const DamagedCells read = in.terminal.core()->with_term([&](terminal_engine::Term& t) {
            DamagedCells out;
            const auto& engine_grid = t.grid();
            out.display_offset = engine_grid.display_offset();
            if (!widths_match || out.display_offset != render_cache_display_offset || !merged.spans) return out;
            const auto offset = static_cast<std::int32_t>(out.display_offset);
            const std::size_t columns = std::min(in.columns, engine_grid.columns());
            std::size_t damaged_cells = 0;
            for (const grid::DamageSpan& span : *merged.spans) damaged_cells += span.last - span.first + 1;
            out.cells.reserve(damaged_cells);
            for (const grid::DamageSpan& span : *merged.spans) {
                if (span.row >= engine_grid.screen_lines() || columns == 0) continue;
                const auto line = static_cast<std::int32_t>(span.row);
                // Viewport rows count from the top of the visible area, engine lines from the top
                // of the unscrolled screen. With an offset of 3, viewport row 0 is engine line -3.
                // The copied cell gets the viewport row, which later indexes the cached rows.
                const terminal_engine::Row& row = engine_grid[line - offset];
                // All bounds are inclusive. The test for zero columns above keeps the column
                // bounds from wrapping; for an empty row, row.size() - 1 does wrap, and the loop's
                // check against row.size() stops it.
                const std::size_t last = std::min({span.last, in.columns - 1, row.size() - 1, columns - 1});
                for (std::size_t column = std::min(span.first, in.columns - 1); column <= last && column < row.size();
                     ++column)
                    out.cells.push_back(quorvane_core::terminal::snapshot_cell(row, column, line));
            }
            return out;
        });
        if (!widths_match || read.display_offset != render_cache_display_offset) {
            rebuild = true;
        } else {
            if (!read.cells.empty()) {
                const PaintedSelection painted(in.selection.selection_for_paint(in.terminal));
                const VisibleFindHighlights highlights =
                    visible_find_highlights(in.find, in.rows, in.columns, in.display_offset);
                CellColors colors(in.config);
                // Copies the list of row pointers, not the cells, so both lists share their rows
                // until one is written.
                auto fresh = std::make_shared<grid::RenderRows>(*render_rows);
                render_rows.reset();  // rows no earlier frame holds can now change in place
                for (const TerminalCell& cell : read.cells) {
                    const auto r = static_cast<std::size_t>(cell.line);
                    grid::CellRenderInfo info =
                        build_core_cell_render_info(colors, r, painted.contains(cell.column, r), cell);
                    mark_find(info, highlights);
                    auto& row = (*fresh)[r];
                    // A row that an earlier frame still holds is cloned before the write, so that
                    // frame keeps its contents. The clone has one owner, so further damaged cells
                    // in the same row are written in place.
                    if (row.use_count() > 1) row = std::make_shared<grid::RenderRow>(*row);
                    (*row)[cell.column] = info;
                }
                render_rows = std::move(fresh);
            }
            paint = merged;
        }
    }
    if (rebuild) {
        render_rows = rebuild_render_cache(in);
        paint = grid::TerminalGridPaintDamage::full();
    }
    // The keys are stored after either path, so the next refresh compares against what these rows
    // were made from.
    render_cache_columns = in.columns;
    render_cache_rows = in.rows;
    render_cache_display_offset = in.display_offset;
    render_cache_selection_revision = in.selection.selection_revision;
    render_cache_find_revision = in.find.revision;
    return paint;
}

}  // namespace terminal_ui::view
