#pragma once
// How an engine cell becomes what the grid draws: its colours resolved against the view's palette (bold as bright,
// inverse, dim), and the few flags the grid needs. UI thread, during the render.

#include <array>
#include <bitset>
#include <cstddef>

#include "terminal_engine/cell.hpp"
#include "terminal_ui/grid/cell_render_info.hpp"
#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/terminal_config.hpp"

namespace terminal_ui::view {

using quorvane_core::terminal::TerminalCell;

// A terminal colour as displayed: named colours from the configured palette (keeping its alpha), indexed colours
// from xterm's fixed palette (the configured palette does not apply to them), RGB as given.
ui::Rgba resolve_core_color(const TerminalConfig& config, terminal_engine::Color color);

// The configuration's colours for one build of render records: named colours are converted to HSLA once, on first
// use (a frame of a terminal in a few colours converts a few colours, not two per cell).
class CellColors {
public:
    explicit CellColors(const TerminalConfig& config) : config_(config) {}
    const TerminalConfig& config() const { return config_; }
    // The colour as displayed, dimmed to 66 % when `dim`.
    ui::Hsla hsla(terminal_engine::Color color, bool dim);

private:
    static constexpr std::size_t kNamedColors = 269;
    const TerminalConfig& config_;
    std::array<ui::Hsla, 2 * kNamedColors> named_{};
    std::bitset<2 * kNamedColors> converted_;
};

// The render record of a snapshot cell on viewport row `row`; both find flags are false (the render cache sets
// them).
grid::CellRenderInfo build_core_cell_render_info(CellColors& colors, std::size_t row, bool selected,
                                                 const TerminalCell& cell);

}  // namespace terminal_ui::view
