#pragma once
// The link under the pointer: a web address, file URL or file path that the link finder recognises in the logical
// line (soft-wrapped rows joined) around a cell, with the cells it covers on the visible rows. UI thread; the rows
// of one logical line are read under one hold of the terminal's lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal_ui/grid/paint_cache.hpp"
#include "terminal_ui/links/find_link.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::view {

struct HoveredLink {
    std::vector<grid::LinkRange> ranges;  // one per visible row the link covers, top to bottom
    std::string url;
    friend bool operator==(const HoveredLink&, const HoveredLink&) = default;
};

// The cells of characters `start`..`end` (inclusive offsets into a logical line of `width` columns whose first
// physical line is `first_line`) on the visible rows; rows above the viewport are left out. None when start > end
// or no row is visible.
std::optional<std::vector<grid::LinkRange>> link_ranges_for_wrapped_link(std::int64_t first_line,
                                                                         std::size_t display_offset, std::size_t width,
                                                                         std::size_t start, std::size_t end);

// The link covering viewport cell (column, row), or none.
std::optional<HoveredLink> hovered_link_at_cell(const runtime::Terminal& terminal, std::size_t column, std::size_t row,
                                                const links::LinkContext& context);

}  // namespace terminal_ui::view
