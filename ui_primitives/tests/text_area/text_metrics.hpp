#pragma once
// The font size the text area tests lay their text out with, and the height of one row of it (1.2 x the size).

namespace ui_primitives::text_area {

inline constexpr float kFontSize = 10;
inline constexpr float kRowHeight = 12;

}  // namespace ui_primitives::text_area
