#pragma once
// Vector paths in logical pixels: move, line, quadratic and cubic curves, closed or open. A path is filled with
// the non-zero rule; a stroke is turned into a fillable outline first (butt caps, miter joins, miter limit 4).

#include <QPainterPath>

#include "ui_framework/layout/geometry.hpp"

namespace ui {

class Path {
public:
    Path() = default;
    explicit Path(QPainterPath path) : path_(std::move(path)) {}

    Path& move_to(Point<float> p);
    Path& line_to(Point<float> p);
    Path& quadratic_to(Point<float> control, Point<float> to);
    Path& cubic_to(Point<float> control1, Point<float> control2, Point<float> to);
    Path& close();

    // The outline of this path stroked `width` pixels wide, ready to be filled.
    Path stroked(float width) const;

    bool is_empty() const { return path_.isEmpty(); }
    const QPainterPath& painter_path() const { return path_; }

private:
    QPainterPath path_;
};

// A rectangle with elliptical corners: each corner has its own horizontal and vertical radius, scaled down
// together when neighbouring radii do not fit (a 9999 px radius makes a pill).
QPainterPath rounded_rect_path(const Bounds& bounds, Corners<Size<float>> radii);
QPainterPath rounded_rect_path(const Bounds& bounds, const Corners<float>& radii);

}  // namespace ui
