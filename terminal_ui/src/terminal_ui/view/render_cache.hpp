#pragma once
// The render data of every visible cell kept between frames. Once per frame the view refreshes it with the
// terminal's damage: the rows stay and only damaged cells are replaced, or every row is rebuilt when the grid size,
// the scroll position, the selection or the find matches changed. The result says what the grid must repaint.
//
// UI thread. The snapshot of the visible grid is taken under the terminal's lock; nothing here holds it after.

#include <cstdint>

#include "terminal_ui/grid/cell_render_info.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/find.hpp"
#include "terminal_ui/view/selection.hpp"
#include "terminal_ui/view/terminal_config.hpp"

namespace terminal_ui::view {

// What the render data of one frame is built from.
struct RenderCacheInputs {
    const Terminal& terminal;
    const TerminalConfig& config;
    const TerminalViewSelection& selection;
    const FindState& find;
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::size_t display_offset = 0;
};

// Every visible cell anew: default cells, the snapshot's cells over them, the painted selection and find flags.
grid::SharedRenderRows rebuild_render_cache(const RenderCacheInputs& inputs);

struct TerminalRenderCache {
    grid::SharedRenderRows render_rows = std::make_shared<const grid::RenderRows>();
    // What the rows were built for.
    std::uint64_t render_cache_columns = 0;
    std::uint64_t render_cache_rows = 0;
    std::uint64_t render_cache_display_offset = 0;
    std::uint64_t render_cache_selection_revision = 0;
    std::uint64_t render_cache_find_revision = 0;

    // Brings the rows up to date with this frame's damage (taken from the terminal) and returns the paint damage.
    grid::TerminalGridPaintDamage refresh(const RenderCacheInputs& inputs, const runtime::TerminalDamage& damage);
    // Forgets the rows (the palette or the bold colours changed), so that the next refresh rebuilds them.
    void reset();
};

}  // namespace terminal_ui::view
