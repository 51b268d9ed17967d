// The quad layer: boxes square and rounded, solid or gradient, bordered or not (small rounded ones from a cache of
// their images), and the underlines drawn beside text.
#include <QLinearGradient>
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "ui_framework/scene/scene_painter.hpp"

namespace ui {

namespace {

// Turns a background into a brush in the painter's own coordinates, so `b` has to be the bounds of
// the shape being filled. A solid colour ignores the bounds.
QBrush background_brush(const Background& bg, const Bounds& b) {
    if (bg.kind == Background::Kind::solid) {
        return QBrush(to_qcolor(bg.solid));
    }
    // The CSS gradient line: through the centre, along the angle, long enough that the corners get the end stops.
    float radians = bg.angle * std::numbers::pi_v<float> / 180.0f;
    // Angle 0 points up and 90 points right, since y grows downwards. For a 100 by 50 box at 90
    // degrees, dx is 1 and dy about 0, so half is 50 and the line runs from the left edge to the
    // right one.
    float dx = std::sin(radians);
    float dy = -std::cos(radians);
    float half = (std::abs(b.size.width * dx) + std::abs(b.size.height * dy)) / 2;
    Point<float> c = b.center();
    QLinearGradient gradient(c.x - dx * half, c.y - dy * half, c.x + dx * half, c.y + dy * half);
    // QGradient accepts positions from 0 to 1 only, hence the clamp. If both stops land on the
    // same position, the second colour replaces the first.
    gradient.setColorAt(std::clamp(bg.stops[0].position, 0.0f, 1.0f), to_qcolor(bg.stops[0].color));
    gradient.setColorAt(std::clamp(bg.stops[1].position, 0.0f, 1.0f), to_qcolor(bg.stops[1].color));
    return QBrush(gradient);
}

}  // namespace

// Square boxes are drawn as plain rectangles. Rounded ones try the image cache first and are drawn
// as paths when it declines.
void ScenePainter::paint_quad(const Quad& q, QPainter& painter) {
    if (q.bounds.is_empty()) {
        return;
    }
    const Corners<float>& radii = q.corner_radii;
    const bool square =
        radii.top_left <= 0 && radii.top_right <= 0 && radii.bottom_right <= 0 && radii.bottom_left <= 0;
    const Edges<float>& w = q.border_widths;
    const bool bordered = (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0) && !q.border_color.is_transparent();
    if (q.background.is_transparent() && !bordered) {
        return;  // nothing shows (a row's hover background while not hovered)
    }
    if (square) {
        // The common case, without building paths: rectangles.
        if (!q.background.is_transparent()) {
            painter.fillRect(to_qrect(q.bounds), background_brush(q.background, q.bounds));
        }
        if (bordered) {
            const Bounds& b = q.bounds;
            QColor color = to_qcolor(q.border_color);
            // The side strips fit between the top and bottom ones, so a translucent border colour
            // is not blended twice in the corners. A box 20 tall with widths 1 and 2 leaves strips
            // of 17. The floor at 0 avoids a negative height when the borders are taller than the
            // box.
            float inner_height = std::max(0.0f, b.size.height - w.top - w.bottom);
            painter.fillRect(QRectF(b.left(), b.top(), b.size.width, w.top), color);
            painter.fillRect(QRectF(b.left(), b.bottom() - w.bottom, b.size.width, w.bottom), color);
            painter.fillRect(QRectF(b.left(), b.top() + w.top, w.left, inner_height), color);
            painter.fillRect(QRectF(b.right() - w.right, b.top() + w.top, w.right, inner_height), color);
        }
        return;
    }
    // A false return means nothing has been drawn yet, so the path version can follow without
    // painting twice.
    if (paint_cached_quad(q, bordered, painter)) {
        return;
    }
    paint_rounded_quad(q, bordered, painter);
}

// Both direct painting and the cached images come through here, so a change shows in both. The
// background fills the whole outer shape and therefore shows through a translucent border.
void ScenePainter::paint_rounded_quad(const Quad& q, bool bordered, QPainter& painter) {
    const Edges<float>& w = q.border_widths;
    QPainterPath outer = rounded_rect_path(q.bounds, q.corner_radii);
    if (!q.background.is_transparent()) {
        painter.fillPath(outer, background_brush(q.background, q.bounds));
    }
    if (bordered) {
        // The border is the ring between the outer shape and the inner one; inner corners shrink by the
        // adjacent border widths, so they become elliptical where the sides differ.
        const Corners<float>& r = q.corner_radii;
        // A radius of 8 beside a left width of 2 and a top width of 4 gives an inner corner 6 wide
        // and 4 high. A width above the radius gives 0, a square inner corner.
        Corners<Size<float>> inner_radii = {
            {std::max(0.0f, r.top_left - w.left), std::max(0.0f, r.top_left - w.top)},
            {std::max(0.0f, r.top_right - w.right), std::max(0.0f, r.top_right - w.top)},
            {std::max(0.0f, r.bottom_right - w.right), std::max(0.0f, r.bottom_right - w.bottom)},
            {std::max(0.0f, r.bottom_left - w.left), std::max(0.0f, r.bottom_left - w.bottom)}};
        QPainterPath ring = outer;
        ring.addPath(rounded_rect_path(q.bounds.inset(w), inner_radii));
        // Points inside both shapes count twice and stay empty, which leaves the middle open.
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, to_qcolor(q.border_color));
    }
}

// Hashes the exact bits of each float in order, FNV style but one 32-bit word at a time. The
// unsigned multiplication wraps.
std::size_t ScenePainter::QuadKeyHash::operator()(const QuadKey& key) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (const float v : key.values) {
        h ^= std::bit_cast<std::uint32_t>(v);
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

bool ScenePainter::paint_cached_quad(const Quad& q, bool bordered, QPainter& painter) {
    // The key holds a single fill colour, so gradients are refused. Under lowered opacity an image
    // would fade as a whole, while direct drawing fades fill and border separately, and the two
    // would look different.
    if (q.background.kind != Background::Kind::solid || painter.opacity() < 1) {
        return false;
    }
    // Device pixels are copied one for one: only under a whole-pixel translation.
    const QTransform transform = painter.combinedTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy())) {
        return false;
    }
    const float left = std::floor(q.bounds.origin.x);
    const float top = std::floor(q.bounds.origin.y);
    const float fraction_x = q.bounds.origin.x - left;
    const float fraction_y = q.bounds.origin.y - top;
    const float width = std::ceil(fraction_x + q.bounds.size.width);
    const float height = std::ceil(fraction_y + q.bounds.size.height);
    // Boxes off the pixel grid (a caret after text) are left to Qt: their antialiased edges can come out a little
    // differently drawn elsewhere.
    if (fraction_x != 0 || fraction_y != 0 || !(width * height <= kQuadSpriteMaxArea)) {
        return false;
    }
    const Corners<float>& r = q.corner_radii;
    const Edges<float>& w = q.border_widths;
    // An invisible fill or border gets one fixed colour, and a missing border gets zero widths, so
    // quads that look alike share an image.
    const Hsla none{};
    const Hsla& fill = q.background.is_transparent() ? none : q.background.solid;
    const Hsla& border = bordered ? q.border_color : none;
    // The whole-pixel position is left out, so equal boxes in different places share one entry.
    QuadKey key{{q.bounds.size.width,
                 q.bounds.size.height,
                 fraction_x,
                 fraction_y,
                 r.top_left,
                 r.top_right,
                 r.bottom_right,
                 r.bottom_left,
                 bordered ? w.top : 0,
                 bordered ? w.right : 0,
                 bordered ? w.bottom : 0,
                 bordered ? w.left : 0,
                 fill.h,
                 fill.s,
                 fill.l,
                 fill.a,
                 border.h,
                 border.s,
                 border.l,
                 border.a}};
    auto found = quads_.find(key);
    if (found == quads_.end()) {
        QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // This painter has to end before the image is moved into the cache, hence the inner
            // block.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            Quad local = q;
            local.bounds.origin = {fraction_x, fraction_y};
            paint_rounded_quad(local, bordered, p);
        }
        const auto pixels = static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height());
        // The budget counts pixels, not entries: the least recently used images go until the new
        // one fits or none are left. Each size is subtracted before the erase destroys its image.
        while (!quad_lru_.empty() && quad_pixels_ + pixels > kQuadCachePixels) {
            const auto evicted = quads_.find(quad_lru_.back());
            quad_pixels_ -= static_cast<std::size_t>(evicted->second.image.width()) *
                            static_cast<std::size_t>(evicted->second.image.height());
            quads_.erase(evicted);
            quad_lru_.pop_back();
        }
        quad_pixels_ += pixels;
        // The key enters the list first because the entry stores an iterator to its own node, used
        // later to move it to the front.
        quad_lru_.push_front(key);
        found = quads_.emplace(key, QuadEntry{std::move(image), quad_lru_.begin()}).first;
    } else {
        quad_lru_.splice(quad_lru_.begin(), quad_lru_, found->second.lru);
    }
    painter.drawImage(QPointF(left, top), found->second.image);
    return true;
}

void ScenePainter::paint_underline(const Underline& u, QPainter& painter) {
    if (u.width <= 0 || u.thickness <= 0) {
        return;
    }
    if (!u.wavy) {
        painter.fillRect(QRectF(u.origin.x, u.origin.y, u.width, u.thickness), to_qcolor(u.color));
        return;
    }
    // A sine-like wave two thicknesses tall, one period every six thicknesses.
    const float amplitude = u.thickness;
    const float period = 6 * u.thickness;
    QPainterPath wave;
    const float mid = u.origin.y + amplitude;
    wave.moveTo(u.origin.x, mid);
    for (float x = 0; x < u.width; x += period / 2) {
        float up = (static_cast<int>(x / (period / 2)) % 2 == 0) ? -amplitude : amplitude;
        // With thickness 2 a half period is 6, so a width of 20 gives arcs ending at 6, 12, 18 and
        // 20.
        float end = std::min(u.width, x + period / 2);
        // A quadratic curve rises half as far as its control point, so an offset of 2 * up peaks
        // at exactly up.
        wave.quadTo(u.origin.x + (x + end) / 2, mid + 2 * up, u.origin.x + end, mid);
    }
    QPen pen(to_qcolor(u.color), u.thickness);
    // Flat caps keep the stroke from running past the ends of the underlined width.
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(wave, pen);
}

}  // namespace ui
