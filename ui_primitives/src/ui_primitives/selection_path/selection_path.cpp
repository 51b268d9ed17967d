/*
 * Turns the pixel extents of consecutive lines into closed, fillable outlines. `outline_paths`
 * decides whether the lines form one shape or two and passes each run, with its own top, to
 * `build_highlight_path`. That traces the run clockwise from the top right: down the right edge
 * with its steps, back along the bottom, up the left edge.
 */
#include "ui_primitives/selection_path/selection_path.hpp"

#include <algorithm>

namespace ui_primitives::selection_path {

std::vector<ui::Path> HighlightedRange::outline_paths() const {
    std::vector<ui::Path> paths;
    auto add = [&](std::span<const HighlightedRangeLine> part, float top) {
        if (auto path = build_highlight_path(part, top, line_height, corner_radius)) paths.push_back(std::move(*path));
    };
    const std::span<const HighlightedRangeLine> all(lines);
    // Strictly greater: a first line spanning 80..100 over a second spanning 0..30 is split, and
    // the second run starts one line height lower. With equal edges the two still meet at a point
    // and stay one path.
    if (lines.size() >= 2 && lines[0].start_x > lines[1].end_x) {
        add(all.first(1), start_y);
        add(all.subspan(1), start_y + line_height);
    } else {
        add(all, start_y);
    }
    return paths;
}

std::optional<ui::Path> build_highlight_path(std::span<const HighlightedRangeLine> lines, float y0, float h, float r) {
    if (lines.empty()) return std::nullopt;
    // A corner never takes more than half the width of the edge it rounds.
    auto corner_width = [r](float a, float b) { return std::min((b - a) / 2, r); };
    const bool rounded = r > 0;
    const HighlightedRangeLine& first = lines.front();
    const HighlightedRangeLine& last = lines.back();
    const float top_width = corner_width(first.start_x, first.end_x);

    // Starts where the top right curve begins, so the last segment along the top edge can end on
    // the same point.
    ui::Path path;
    path.move_to({first.end_x - top_width, y0});
    path.quadratic_to({first.end_x, y0}, {first.end_x, y0 + r});

    // Down the right side, line by line, then back along the bottom of the last line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float y = y0 + static_cast<float>(i + 1) * h;
        const float b = lines[i].end_x;
        if (i + 1 < lines.size()) {
            const float n = lines[i + 1].end_x;
            if (n == b) {
                path.line_to({b, y});
            } else if (n > b) {
                // Both corners of the step share the edge from b to n. With b = 50, n = 60 and r =
                // 8, w is 5: the curves meet at x = 55 instead of crossing, while their height
                // stays 8.
                const float w = corner_width(b, n);
                path.line_to({b, y - r});
                if (rounded) path.quadratic_to({b, y}, {b + w, y});
                path.line_to({n - w, y});
                if (rounded) path.quadratic_to({n, y}, {n, y + r});
            } else {
                const float w = corner_width(n, b);
                path.line_to({b, y - r});
                if (rounded) path.quadratic_to({b, y}, {b - w, y});
                path.line_to({n + w, y});
                if (rounded) path.quadratic_to({n, y}, {n, y + r});
            }
        } else {
            const float w = corner_width(last.start_x, b);
            path.line_to({b, y - r});
            if (rounded) path.quadratic_to({b, y}, {b - w, y});
            path.line_to({last.start_x + w, y});
            if (rounded) path.quadratic_to({last.start_x, y}, {last.start_x, y - r});
        }
    }

    // Up the left side: a step below the first line when it starts further right than the last line.
    if (first.start_x > last.start_x) {
        // The left edge reads the first and last `start_x` alone, so middle lines are drawn as
        // starting where the last one does. With a single line both are the same and there is no
        // step.
        const float y1 = y0 + h;
        const float w = corner_width(last.start_x, first.start_x);
        path.line_to({last.start_x, y1 + r});
        if (rounded) path.quadratic_to({last.start_x, y1}, {last.start_x + w, y1});
        path.line_to({first.start_x - w, y1});
        if (rounded) path.quadratic_to({first.start_x, y1}, {first.start_x, y1 - r});
    }
    path.line_to({first.start_x, y0 + r});
    if (rounded) path.quadratic_to({first.start_x, y0}, {first.start_x + top_width, y0});
    path.line_to({first.end_x - top_width, y0});
    path.close();
    return path;
}

}  // namespace ui_primitives::selection_path
