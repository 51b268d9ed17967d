// Composition: the scene's primitives in order, each with its opacity and clip, handed to its layer (quads and
// underlines in scene_painter_quads.cpp, shadows in scene_painter_shadows.cpp, glyph runs in
// scene_painter_glyphs.cpp); paths and sprites are drawn here.
#include "ui_framework/scene/scene_painter.hpp"

#include <algorithm>

namespace ui {

QColor to_qcolor(const Hsla& color) {
    Rgba c = color.to_rgba();
    return QColor::fromRgbF(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                            std::clamp(c.a, 0.0f, 1.0f));
}

QRectF to_qrect(const Bounds& b) { return {b.origin.x, b.origin.y, b.size.width, b.size.height}; }

void ScenePainter::paint(const Scene& scene, QPainter& painter, float scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Fills must not gain an outline; paint_glyphs sets a pen for text that Qt draws and puts this
    // one back afterwards.
    painter.setPen(Qt::NoPen);
    for (const Primitive& primitive : scene.primitives()) {
        std::visit(
            [&](const auto& p) {
                if (p.opacity <= 0 || (p.clip && p.clip->is_empty())) {
                    return;
                }
                // setOpacity replaces the previous value instead of multiplying it, so nothing
                // carries over from the primitive before; values above 1 count as 1.
                painter.setOpacity(std::min(1.0f, p.opacity));
                if (p.clip) {
                    // The default clip operation replaces the current clip, so successive
                    // primitives' clips do not accumulate.
                    painter.setClipRect(to_qrect(*p.clip));
                } else {
                    // Without this, an unclipped primitive would still be cut by the clip of the
                    // one before it.
                    painter.setClipping(false);
                }
                using T = std::decay_t<decltype(p)>;
                if constexpr (std::is_same_v<T, Quad>) {
                    paint_quad(p, painter);
                } else if constexpr (std::is_same_v<T, Shadow>) {
                    paint_shadow(p, painter, scale);
                } else if constexpr (std::is_same_v<T, Underline>) {
                    paint_underline(p, painter);
                } else if constexpr (std::is_same_v<T, GlyphRunPrimitive>) {
                    paint_glyphs(p, painter);
                } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                    paint_path(p, painter);
                } else if constexpr (std::is_same_v<T, MonochromeSprite>) {
                    paint_monochrome(p, painter);
                } else {
                    paint_polychrome(p, painter);
                }
            },
            primitive);
    }
    painter.restore();
}

void ScenePainter::paint_path(const PathPrimitive& p, QPainter& painter) {
    if (p.path.is_empty()) {
        return;
    }
    painter.fillPath(p.path.painter_path(), to_qcolor(p.color));
}

void ScenePainter::paint_monochrome(const MonochromeSprite& s, QPainter& painter) {
    if (s.mask.isNull() || s.bounds.is_empty()) {
        return;
    }
    // The tint is built at the mask's own resolution and scaled to the bounds only when drawn.
    QImage tinted(s.mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(to_qcolor(s.color));
    {
        QPainter p(&tinted);
        // DestinationIn keeps the fill in proportion to the mask's alpha and ignores the mask's
        // colours: a fill of alpha 0.5 under a mask alpha of 0.5 ends at about 0.25.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, s.mask);
    }
    painter.drawImage(to_qrect(s.bounds), tinted);
}

void ScenePainter::paint_polychrome(const PolychromeSprite& s, QPainter& painter) {
    if (s.image.isNull() || s.bounds.is_empty()) {
        return;
    }
    const Corners<float>& r = s.corner_radii;
    bool rounded = r.top_left > 0 || r.top_right > 0 || r.bottom_right > 0 || r.bottom_left > 0;
    if (rounded) {
        painter.save();
        // Intersecting keeps the clip that paint set for this primitive; the save and restore
        // around it confine the rounded clip to this one sprite.
        painter.setClipPath(rounded_rect_path(s.bounds, r), Qt::IntersectClip);
    }
    // An empty source rectangle selects the whole image.
    QRectF source = s.source.is_empty() ? QRectF(s.image.rect()) : to_qrect(s.source);
    painter.drawImage(to_qrect(s.bounds), s.image, source);
    if (rounded) {
        painter.restore();
    }
}

}  // namespace ui
