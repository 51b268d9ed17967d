/*
 * Builds vector outlines on top of QPainterPath. The drawing calls append to one wrapped path and
 * return it, so they can be chained, while stroking leaves that path alone and yields a new one to
 * be filled. Rounded rectangles are traced clockwise from the top edge, after their radii have
 * been shrunk to fit.
 */
#include "ui_framework/scene/path.hpp"

#include <QPainterPathStroker>
#include <algorithm>

namespace ui {

Path& Path::move_to(Point<float> p) {
    path_.moveTo(p.x, p.y);
    return *this;
}
Path& Path::line_to(Point<float> p) {
    path_.lineTo(p.x, p.y);
    return *this;
}
Path& Path::quadratic_to(Point<float> c, Point<float> to) {
    path_.quadTo(c.x, c.y, to.x, to.y);
    return *this;
}
Path& Path::cubic_to(Point<float> c1, Point<float> c2, Point<float> to) {
    path_.cubicTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    return *this;
}
Path& Path::close() {
    path_.closeSubpath();
    return *this;
}

// The outline of a stroke can overlap itself where the line bends or crosses; winding fill keeps
// those overlaps solid, where Qt's default odd-even rule could leave holes.
Path Path::stroked(float width) const {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(4);
    QPainterPath outline = stroker.createStroke(path_);
    outline.setFillRule(Qt::WindingFill);
    return Path(outline);
}

QPainterPath rounded_rect_path(const Bounds& b, Corners<Size<float>> r) {
    const float w = b.size.width;
    const float h = b.size.height;
    QPainterPath path;
    // Written as a negation so that a NaN size also gives an empty path.
    if (!(w > 0) || !(h > 0)) {
        return path;
    }
    // As in CSS: one factor scales every radius so that adjacent radii never overlap.
    float f = 1;
    // Only ever lowers `f`, so the tightest side decides: top radii of 80 and 40 on a width of 100
    // give 100 / 120, and the corners become about 66.7 and 33.3 wide.
    auto fit = [&](float sum, float room) {
        if (sum > room && sum > 0) {
            f = std::min(f, room / sum);
        }
    };
    fit(r.top_left.width + r.top_right.width, w);
    fit(r.bottom_left.width + r.bottom_right.width, w);
    fit(r.top_left.height + r.bottom_left.height, h);
    fit(r.top_right.height + r.bottom_right.height, h);
    // The common factor preserves each corner's proportions, and negative radii end up as zero.
    // `r` is a copy, so the caller's radii stay as they were.
    for (Size<float>* c : {&r.top_left, &r.top_right, &r.bottom_right, &r.bottom_left}) {
        c->width = std::max(0.0f, c->width * f);
        c->height = std::max(0.0f, c->height * f);
    }
    const float x = b.origin.x;
    const float y = b.origin.y;
    path.moveTo(x + r.top_left.width, y);
    path.lineTo(x + w - r.top_right.width, y);
    if (r.top_right.width > 0 && r.top_right.height > 0) {
        // arcTo takes the box of the whole ellipse, hence the doubled radii, and counts angles
        // counter-clockwise from three o'clock: starting at 90 and sweeping -90 runs clockwise
        // from the top to the right side.
        path.arcTo(x + w - 2 * r.top_right.width, y, 2 * r.top_right.width, 2 * r.top_right.height, 90, -90);
    }
    path.lineTo(x + w, y + h - r.bottom_right.height);
    if (r.bottom_right.width > 0 && r.bottom_right.height > 0) {
        path.arcTo(x + w - 2 * r.bottom_right.width, y + h - 2 * r.bottom_right.height, 2 * r.bottom_right.width,
                   2 * r.bottom_right.height, 0, -90);
    }
    path.lineTo(x + r.bottom_left.width, y + h);
    if (r.bottom_left.width > 0 && r.bottom_left.height > 0) {
        path.arcTo(x, y + h - 2 * r.bottom_left.height, 2 * r.bottom_left.width, 2 * r.bottom_left.height, 270, -90);
    }
    path.lineTo(x, y + r.top_left.height);
    if (r.top_left.width > 0 && r.top_left.height > 0) {
        path.arcTo(x, y, 2 * r.top_left.width, 2 * r.top_left.height, 180, -90);
    }
    path.closeSubpath();
    return path;
}

// Circular corners are ellipses with equal radii; since one factor scales both, they stay circular
// when shrunk.
QPainterPath rounded_rect_path(const Bounds& b, const Corners<float>& r) {
    return rounded_rect_path(b, Corners<Size<float>>{{r.top_left, r.top_left},
                                                     {r.top_right, r.top_right},
                                                     {r.bottom_right, r.bottom_right},
                                                     {r.bottom_left, r.bottom_left}});
}

}  // namespace ui
