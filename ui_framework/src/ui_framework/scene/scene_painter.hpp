#pragma once
// Draws a Scene with QPainter. Blurred shadows are rendered by us (Qt has no blur for painter paths) and kept in
// a small cache keyed by everything that shapes them, so a steady frame re-blurs nothing.

#include <QPainter>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "ui_framework/scene/scene.hpp"

namespace ui {

class ScenePainter {
public:
    // `scale` is the number of device pixels per logical pixel of the target (for crisp shadow images).
    void paint(const Scene& scene, QPainter& painter, float scale = 1);

    std::size_t cached_shadow_count() const { return shadows_.size(); }

    static constexpr std::size_t shadow_cache_capacity = 128;

private:
    void paint_quad(const Quad& quad, QPainter& painter);
    void paint_shadow(const Shadow& shadow, QPainter& painter, float scale);
    void paint_underline(const Underline& underline, QPainter& painter);
    void paint_glyphs(const GlyphRunPrimitive& glyphs, QPainter& painter);
    void paint_path(const PathPrimitive& path, QPainter& painter);
    void paint_monochrome(const MonochromeSprite& sprite, QPainter& painter);
    void paint_polychrome(const PolychromeSprite& sprite, QPainter& painter);

    struct ShadowKey {
        std::array<std::int32_t, 8> quantized{};  // width, height, four radii, blur, scale (1/8 px steps)
        std::uint32_t color = 0;
        friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
    };
    struct ShadowKeyHash {
        std::size_t operator()(const ShadowKey& key) const noexcept;
    };
    struct ShadowEntry {
        QImage image;
        float margin = 0;  // logical pixels the image extends beyond the shape on every side
        std::list<ShadowKey>::iterator lru;
    };
    std::unordered_map<ShadowKey, ShadowEntry, ShadowKeyHash> shadows_;
    std::list<ShadowKey> lru_;
};

// Blurs an 8-bit coverage buffer in place with three box passes per axis (a close Gaussian of `sigma` pixels).
void gaussian_blur_alpha(std::uint8_t* pixels, int width, int height, int stride, float sigma);

QColor to_qcolor(const Hsla& color);

}  // namespace ui
