#pragma once
// A highlight over consecutive lines drawn as one filled shape with rounded corners, as native text editors draw a
// selection: the top edge follows the first line, the right edge steps in or out line by line, the bottom edge
// follows the last line, and convex and concave corners alike are rounded. Used by the text area for its selection
// and by the terminal grid for its selection and find matches. Pure geometry.

#include <optional>
#include <span>
#include <vector>

#include "ui_framework/scene/path.hpp"

namespace ui_primitives::selection_path {

// The horizontal extent of the highlight on one line, in pixels.
struct HighlightedRangeLine {
    float start_x = 0;
    float end_x = 0;
};

struct HighlightedRange {
    std::vector<HighlightedRangeLine> lines;  // consecutive lines, top to bottom
    float start_y = 0;                        // top of the first line
    float line_height = 0;                    // line i spans start_y + i x line_height .. + line_height
    float corner_radius = 0;

    // The filled outline: two paths when the first line lies wholly right of the second (the shapes do not touch),
    // else one; none without lines.
    std::vector<ui::Path> outline_paths() const;
};

// The closed outline of one connected run of lines starting at `start_y`; none without lines. A corner takes at
// most half the width of the edge it rounds; with a radius of 0 or less every corner is square.
std::optional<ui::Path> build_highlight_path(std::span<const HighlightedRangeLine> lines, float start_y,
                                             float line_height, float corner_radius);

}  // namespace ui_primitives::selection_path
