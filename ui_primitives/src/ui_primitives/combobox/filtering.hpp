#pragma once
// The arithmetic of an open combo box that does not depend on its value type: text matching, the wrap-around
// step over rows that can be highlighted, and the scroll offset that brings a row into view.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui_primitives::combobox {

// Margin kept between a revealed row and the edges of the list, px.
inline constexpr float kRevealMargin = 4;

// Whether `match_text` contains `lowered_query` (already lower-cased in full) after full lower-casing.
bool match_contains(std::string_view match_text, std::string_view lowered_query);

// From position `start` of `rows`, the next position in direction `step` (+1 or -1), wrapping, whose row
// `is_item`; never `start` itself; none for an empty list or when no other position qualifies.
std::optional<std::size_t> find_selectable_relative(std::size_t count, const std::function<bool(std::size_t)>& is_item,
                                                    std::size_t start, int step);

// The vertical scroll offset (0 at the top, negative when scrolled down) that shows a row of laid-out top `row_top`
// and height `row_height` (unscrolled) inside the viewport at `view_top` of height `view_height` with 4 px margins,
// clamped to [-max_extent, 0]; none when the row is already visible with its margins.
std::optional<float> reveal_offset(float offset, float row_top, float row_height, float view_top, float view_height,
                                   float max_extent);

}  // namespace ui_primitives::combobox
