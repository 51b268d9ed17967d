#pragma once
// Draws a Scene with QPainter. Blurred shadows are rendered by us (Qt has no blur for painter paths) and kept in
// a small cache keyed by everything that shapes them, so a steady frame re-blurs nothing. Glyphs of CFF-outline
// fonts are likewise rasterised once per font, device size and quarter-pixel offset into colour-free coverage
// masks and reused: Qt rasterises those outlines on every draw, which dominated frame time. The masks are blended
// into the target the way Qt blends its own glyphs (in its text gamma onto opaque pixels), so cached text has the
// weight and contrast of text Qt draws, in any colour on any background. TrueType fonts, and targets that are not
// images in a format we read, stay with Qt's own drawing.

#include <QPainter>
#include <QRawFont>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui_framework/scene/scene.hpp"

namespace ui {

class ScenePainter {
public:
    // `scale` is the number of device pixels per logical pixel of the target (for crisp shadow images).
    void paint(const Scene& scene, QPainter& painter, float scale = 1);

    std::size_t cached_shadow_count() const { return shadows_.size(); }

    static constexpr std::size_t kShadowCacheCapacity = 128;

    std::size_t cached_quad_count() const { return quads_.size(); }
    // The rounded boxes' images are kept up to this many pixels in all, the least recently drawn leaving first;
    // boxes larger than kQuadSpriteMaxArea (panels, cards: few on a screen) are drawn directly.
    static constexpr std::size_t kQuadCachePixels = 1024 * 1024;
    static constexpr float kQuadSpriteMaxArea = 128 * 128;
    std::size_t cached_glyph_count() const { return glyphs_.size(); }
    static constexpr std::size_t kGlyphCacheCapacity = 2048;
    // Positions are snapped to this many steps per device pixel on each axis.
    static constexpr int kGlyphSubpixelSteps = 4;

private:
    void paint_quad(const Quad& quad, QPainter& painter);
    void paint_rounded_quad(const Quad& quad, bool bordered, QPainter& painter);
    // A rounded quad of one solid colour at full opacity under a whole-pixel translation is drawn once into an
    // image per shape, colours and subpixel position, and copied from there: flattening its corners' curves for
    // every quad dominated frames of many rounded boxes. Onto transparent pixels Qt's solid fill stores what it
    // would blend, so the copy gives the pixels of a direct fill (up to rounding where border and background
    // edges overlap). False when the quad does not qualify.
    bool paint_cached_quad(const Quad& quad, bool bordered, QPainter& painter);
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

    struct QuadKey {
        // size, subpixel position, radii, border widths, background and border colours (HSLA)
        std::array<float, 20> values{};
        friend bool operator==(const QuadKey&, const QuadKey&) = default;
    };
    struct QuadKeyHash {
        std::size_t operator()(const QuadKey& key) const noexcept;
    };
    struct QuadEntry {
        QImage image;  // device pixels from the quad's top-left pixel
        std::list<QuadKey>::iterator lru;
    };
    std::unordered_map<QuadKey, QuadEntry, QuadKeyHash> quads_;
    std::list<QuadKey> quad_lru_;
    std::size_t quad_pixels_ = 0;

    struct GlyphKey {
        QRawFont font;  // compares and hashes by font engine, which the copy keeps alive
        std::uint32_t glyph = 0;
        std::int32_t scale_x = 0;  // device scale in 1/64 steps
        std::int32_t scale_y = 0;
        std::uint8_t offset_x = 0;  // subpixel step
        std::uint8_t offset_y = 0;
        bool antialiased = true;
        friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
    };
    struct GlyphKeyHash {
        std::size_t operator()(const GlyphKey& key) const noexcept;
    };
    struct GlyphEntry {
        QImage mask;    // Format_Alpha8 coverage; null for glyphs that cover nothing
        QPoint offset;  // device pixels from the snapped pen position to the mask's top-left
        std::list<GlyphKey>::iterator lru;
    };
    const GlyphEntry& glyph_mask(const GlyphKey& key);

    struct TextBlend;
    // The pixels a run's colour gave at each coverage over one destination pixel value: text lies mostly on a few
    // plain backgrounds, so most of a run's edge pixels repeat a blend already made. A new destination, colour or
    // blend starts a new generation instead of clearing the table.
    struct BlendMemo {
        const TextBlend* blend = nullptr;
        QRgb src = 0;
        QRgb dst = 0;
        std::uint32_t generation = 1;
        std::array<std::uint32_t, 256> stamp{};  // the generation each value was made in
        std::array<QRgb, 256> value{};
        void forget() {
            if (++generation == 0) {
                stamp.fill(0);
                generation = 1;
            }
        }
    };
    // How Qt blends antialiased text of a font onto opaque pixels: a gamma and its lookup tables.
    struct TextBlend {
        explicit TextBlend(float gamma);
        // One pixel: premultiplied `src` at `coverage` onto the premultiplied `dst`.
        QRgb blend(QRgb dst, QRgb src, unsigned coverage) const;
        // `blend` over a row of `count` pixels: `out[i]` is `under[i]` with `src` at `cover[i]`.
        void blend_row(const QRgb* under, const std::uint8_t* cover, QRgb* out, int count, QRgb src,
                       BlendMemo& memo) const;
        float gamma = 1;
        std::array<std::uint16_t, 256> to_linear{};    // 8-bit channel -> 16-bit linear
        std::array<std::uint8_t, 4097> from_linear{};  // 12-bit linear -> 8-bit channel
    };
    // The blend of a font drawn through our cache; null for fonts Qt draws directly.
    const TextBlend* cached_blend_of(const QRawFont& font);
    struct FontKind {
        QRawFont font;
        std::shared_ptr<const TextBlend> blend;  // shared by fonts of the same gamma
    };
    std::vector<FontKind> font_kinds_;
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs_;
    std::list<GlyphKey> glyph_lru_;
    std::vector<std::uint8_t> coverage_;  // scratch for composing one run
    QImage blended_;                      // scratch for the blended pixels of one run
    BlendMemo blend_memo_;
};

// Blurs an 8-bit coverage buffer in place with three box passes per axis (a close Gaussian of `sigma` pixels).
void gaussian_blur_alpha(std::uint8_t* pixels, int width, int height, int stride, float sigma);

QColor to_qcolor(const Hsla& color);

}  // namespace ui
