/*
 * Works out which pixels changed between two frames, from their primitives or from their images.
 * `scene_damage` compares two scenes and returns one bounding rectangle, and `scene_within` cuts a
 * scene down to what has to be painted there. `take_changed_rect` and `take_changed_region` then
 * bring the `sent` image level with the new frame, the first trusting a given rectangle, the
 * second comparing every pixel. The helpers err towards too large an area: an unknown extent is
 * passed on as nothing, never as empty.
 */
#include "ui_framework/platform/changed_region.hpp"

#include <QRect>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>

namespace ui {

namespace {

// Where a primitive can put pixels, when that is cheap to tell (paths are taken whole).
std::optional<Bounds> extent(const Primitive& primitive) {
    return std::visit(
        [](const auto& p) -> std::optional<Bounds> {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Quad> || std::is_same_v<P, MonochromeSprite> ||
                          std::is_same_v<P, PolychromeSprite>) {
                return p.bounds;
            } else if constexpr (std::is_same_v<P, Shadow>) {
                // The blur spills past the box, so a radius of 4 dilates it by 13.
                return p.bounds.dilate(3 * p.blur_radius + 1);
            } else if constexpr (std::is_same_v<P, Underline>) {
                return Bounds{p.origin, {p.width, p.thickness}}.dilate(3 * p.thickness + 1);
            } else if constexpr (std::is_same_v<P, GlyphRunPrimitive>) {
                // The glyphs' pen positions, widened by a font size each way for their ink.
                if (!p.run) return std::nullopt;
                // A run without glyphs paints nothing and gives empty bounds, which add no damage;
                // a missing run gives nothing, which makes `scene_damage` ask for the whole frame.
                const QList<QPointF> positions = p.run->positions();
                if (positions.isEmpty()) return Bounds{};
                // The box starts at the first glyph, not at zero, so a run placed away from its
                // own origin is not stretched back to it.
                float left = static_cast<float>(positions.front().x());
                float right = left;
                float top = static_cast<float>(positions.front().y());
                float bottom = top;
                for (const QPointF& at : positions) {
                    left = std::min(left, static_cast<float>(at.x()));
                    right = std::max(right, static_cast<float>(at.x()));
                    top = std::min(top, static_cast<float>(at.y()));
                    bottom = std::max(bottom, static_cast<float>(at.y()));
                }
                const auto size = static_cast<float>(p.run->rawFont().pixelSize());
                // Pen positions on one baseline make a box of no height, and they are relative to
                // the run: the offset puts them in place and the dilation (34 for a 16 pixel font)
                // gives the box its body.
                return Bounds::from_corners({left, top}, {right, bottom}).offset(p.origin).dilate(2 * size + 2);
            } else if constexpr (std::is_same_v<P, PathPrimitive>) {
                if (p.path.is_empty()) return Bounds{};
                const QRectF box = p.path.painter_path().boundingRect();
                return Bounds{{static_cast<float>(box.x()), static_cast<float>(box.y())},
                              {static_cast<float>(box.width()), static_cast<float>(box.height())}}
                    .dilate(1);
            } else {
                return std::nullopt;
            }
        },
        primitive);
}

// The comparison is exact, so a step of a fade that changes only the opacity counts as a change.
bool same_base(const PrimitiveBase& a, const PrimitiveBase& b) { return a.clip == b.clip && a.opacity == b.opacity; }

// Whether two primitives paint the same pixels. Images and glyph runs are compared by what they hold only where
// they are not the very same (a frame usually re-inserts what the one before had).
bool same_primitive(const Primitive& before, const Primitive& after) {
    // Must come first: `std::get<P>(after)` below throws when the two hold different kinds.
    if (before.index() != after.index()) return false;
    return std::visit(
        [&](const auto& a) {
            using P = std::decay_t<decltype(a)>;
            const auto& b = std::get<P>(after);
            if (!same_base(a, b)) return false;
            if constexpr (std::is_same_v<P, Quad>) {
                return a.bounds == b.bounds && a.background == b.background && a.border_widths == b.border_widths &&
                       a.border_color == b.border_color && a.corner_radii == b.corner_radii;
            } else if constexpr (std::is_same_v<P, Shadow>) {
                return a.bounds == b.bounds && a.corner_radii == b.corner_radii && a.blur_radius == b.blur_radius &&
                       a.color == b.color;
            } else if constexpr (std::is_same_v<P, Underline>) {
                return a.origin == b.origin && a.width == b.width && a.thickness == b.thickness && a.color == b.color &&
                       a.wavy == b.wavy;
            } else if constexpr (std::is_same_v<P, GlyphRunPrimitive>) {
                return a.origin == b.origin && a.color == b.color &&
                       (a.run == b.run || (a.run && b.run && *a.run == *b.run));
            } else if constexpr (std::is_same_v<P, PathPrimitive>) {
                return a.color == b.color && a.path.painter_path() == b.path.painter_path();
            } else if constexpr (std::is_same_v<P, MonochromeSprite>) {
                return a.bounds == b.bounds && a.color == b.color && a.mask == b.mask;
            } else {
                // A kind added to the variant without its own branch lands here and stops the
                // build, so it cannot be compared by the wrong fields.
                static_assert(std::is_same_v<P, PolychromeSprite>);
                return a.bounds == b.bounds && a.source == b.source && a.corner_radii == b.corner_radii &&
                       a.image == b.image;
            }
        },
        before);
}

// Where `primitive` can put pixels, its clip applied; nothing when that cannot be told.
std::optional<Bounds> reach(const Primitive& primitive) {
    // An unknown extent stays unknown even when a clip would bound it.
    std::optional<Bounds> bounds = extent(primitive);
    if (!bounds) return std::nullopt;
    const std::optional<Bounds>& clip = std::visit(
        [](const auto& p) -> const auto& { return p.clip; }, primitive);
    return clip ? bounds->intersect(*clip) : *bounds;
}

// Whether `inner` lies wholly inside `outer`.
bool encloses(const Bounds& outer, const Bounds& inner) {
    // Shared edges count as inside, so a quad exactly as large as the region encloses it.
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

// Whether the primitive leaves no pixel of `region` showing what lies beneath: an opaque quad whose fill reaches
// all of it (away from its rounded corners and inside its border). Whole pixels only: `region` is on the grid.
bool covers(const Primitive& primitive, const Bounds& region) {
    const auto* quad = std::get_if<Quad>(&primitive);
    if (quad == nullptr || quad->opacity < 1 || quad->background.kind != Background::Kind::solid ||
        quad->background.solid.a < 1 || (quad->clip && !encloses(*quad->clip, region)))
        return false;
    // The border is left out of the fill because its colour is not checked for being opaque.
    const Edges<float>& border = quad->border_widths;
    const Bounds fill = quad->bounds.inset(border);
    if (!encloses(fill, region)) return false;
    const Corners<float>& r = quad->corner_radii;
    const Bounds& b = quad->bounds;
    // Each rounded corner is treated as a full square of its radius. With a 100 by 100 quad at the
    // origin, no border and radius 8, a region from x 10 to 30 along the top edge is covered; one
    // starting at x 4 meets the corner square and is not.
    const auto clear_of = [&](float x, float y, float radius) {
        return !(radius > 0) || Bounds{{x, y}, {radius, radius}}.intersect(region).is_empty();
    };
    return clear_of(b.left(), b.top(), r.top_left) && clear_of(b.right() - r.top_right, b.top(), r.top_right) &&
           clear_of(b.right() - r.bottom_right, b.bottom() - r.bottom_right, r.bottom_right) &&
           clear_of(b.left(), b.bottom() - r.bottom_left, r.bottom_left);
}

}  // namespace

Scene scene_within(const Scene& scene, Bounds region) {
    // From the top down to the first primitive that covers the region whole: what lies beneath it cannot show, so
    // neither it nor the rest of the frame painted before it is looked at.
    std::vector<Primitive> reaching;
    const std::vector<Primitive>& primitives = scene.primitives();
    for (auto it = primitives.rbegin(); it != primitives.rend(); ++it) {
        // This local holds the bare extent, without the clip, and hides the function of the same
        // name. A primitive of unknown extent is kept.
        const std::optional<Bounds> reach = extent(*it);
        if (reach && reach->intersect(region).is_empty()) continue;
        Primitive clipped = *it;
        const bool shows = std::visit(
            [&](auto& p) {
                // Clipping to the region keeps the repaint off the pixels around it. The result is
                // empty when the primitive's own clip misses the region, which the extent test
                // above does not see.
                p.clip = p.clip ? p.clip->intersect(region) : region;
                return !p.clip->is_empty();
            },
            clipped);
        if (!shows) continue;
        const bool whole = covers(*it, region);
        reaching.push_back(std::move(clipped));
        if (whole) break;
    }
    Scene within;
    // `reaching` was gathered from the top down, so it is inserted backwards to restore the paint
    // order.
    for (auto it = reaching.rbegin(); it != reaching.rend(); ++it) within.insert(std::move(*it));
    return within;
}

// With before A B C D and after A X C D, the head is 1 and the tail 2, so just B and X are
// measured.
std::optional<Bounds> scene_damage(const Scene& before, const Scene& after) {
    const std::vector<Primitive>& a = before.primitives();
    const std::vector<Primitive>& b = after.primitives();
    // What both frames begin with and end with alike is left out; whatever lies between changed.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && same_primitive(a[head], b[head])) ++head;
    std::size_t tail = 0;
    // Subtracting `head` keeps the tail from counting a primitive twice: for A A against A the
    // head takes the single A, the tail stays 0, and the second A of the old frame is damage.
    while (tail < a.size() - head && tail < b.size() - head &&
           same_primitive(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        ++tail;
    Bounds damage;
    // Both frames count: the old place has to be erased and the new one drawn. A quad moving from
    // x 0..10 to 20..30 damages 0..30.
    for (const auto* frame : {&a, &b}) {
        for (std::size_t i = head; i < frame->size() - tail; ++i) {
            const std::optional<Bounds> touched = reach((*frame)[i]);
            if (!touched) return std::nullopt;
            if (touched->is_empty()) continue;
            // The first rectangle replaces the empty start value instead of being joined with it.
            damage = damage.is_empty() ? *touched : damage.union_with(*touched);
        }
    }
    return damage;
}

// Copies without comparing, so a pixel that changed outside `rect` stays stale in `sent`.
bool take_changed_rect(const QImage& frame, QImage& sent, const QRect& rect) {
    if (frame.isNull() || frame.depth() % 8 != 0 || sent.size() != frame.size() || sent.format() != frame.format())
        return false;
    // Cutting to the frame keeps the copies inside the rows; a rectangle wholly outside copies
    // nothing and still returns true.
    const QRect area = rect.intersected(frame.rect());
    const auto pixel = static_cast<std::size_t>(frame.depth() / 8);
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(sent.scanLine(y) + pixel * static_cast<std::size_t>(area.left()),
                    frame.constScanLine(y) + pixel * static_cast<std::size_t>(area.left()),
                    pixel * static_cast<std::size_t>(area.width()));
    return true;
}

QRegion take_changed_region(const QImage& frame, QImage& sent) {
    if (frame.isNull() || frame.depth() % 8 != 0 || sent.size() != frame.size() || sent.format() != frame.format()) {
        // A deep copy, so painting into `frame` later does not alter `sent`. A null frame makes
        // `sent` null and the region empty.
        sent = frame.copy();
        return frame.isNull() ? QRegion() : QRegion(frame.rect());
    }
    const int width = frame.width();
    const int height = frame.height();
    const auto pixel = static_cast<std::size_t>(frame.depth() / 8);
    // Just the bytes of real pixels: scan lines may end in padding, whose content would show up as
    // false differences.
    const std::size_t row = pixel * static_cast<std::size_t>(width);
    const auto same = [&](int y) { return std::memcmp(frame.constScanLine(y), sent.constScanLine(y), row) == 0; };
    QRegion region;
    for (int y = 0; y < height;) {
        if (same(y)) {
            ++y;
            continue;
        }
        const int top = y;
        // Reversed limits, so the first differing row sets both.
        int left = width - 1;
        int right = 0;
        // With rows 5 and 6 differing at columns 10..20 and 40..50, the band becomes x 10, y 5,
        // width 41, height 2.
        for (; y < height && !same(y); ++y) {
            const uchar* now = frame.constScanLine(y);
            uchar* before = sent.scanLine(y);
            // The row differs somewhere, so both scans stop inside it.
            int first = 0;
            while (std::memcmp(now + first * pixel, before + first * pixel, pixel) == 0) ++first;
            int last = width - 1;
            while (std::memcmp(now + last * pixel, before + last * pixel, pixel) == 0) --last;
            left = std::min(left, first);
            right = std::max(right, last);
            // Only after both scans, which still need the old pixels.
            std::memcpy(before, now, row);
        }
        region += QRect(left, top, right - left + 1, y - top);
    }
    return region;
}

}  // namespace ui
