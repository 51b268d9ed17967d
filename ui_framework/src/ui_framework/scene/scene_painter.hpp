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
    // Runs drawn again where they were (a steady frame redraws every visible run) keep their composed coverage and
    // their last blended pixels, up to this many bytes in all, the least recently drawn leaving first.
    std::size_t cached_run_count() const { return runs_.size(); }
    static constexpr std::size_t kRunCacheBytes = 4 * 1024 * 1024;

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
    std::shared_ptr<const TextBlend> cached_blend_of(const QRawFont& font);
    struct FontKind {
        QRawFont font;
        std::shared_ptr<const TextBlend> blend;  // shared by fonts of the same gamma
    };
    std::vector<FontKind> font_kinds_;

    // A glyph run at one device position: its glyphs' masks unioned into one coverage (composing it took a mask
    // lookup per glyph), and the pixels the last draw blended from the pixels found under it. The blend is a pure
    // function of the pixels under the run, its colour and its coverage, so when those come back unchanged the
    // pixels blended then are the pixels to draw.
    struct RunKey {
        const QGlyphRun* run = nullptr;  // the entry holds the run, so the address names it while it is kept
        float origin_x = 0;
        float origin_y = 0;
        std::array<double, 4> transform{};  // scale and translation of the device transform
        bool antialiased = true;
        friend bool operator==(const RunKey&, const RunKey&) = default;
    };
    struct RunKeyHash {
        std::size_t operator()(const RunKey& key) const noexcept;
    };
    struct RunEntry {
        std::shared_ptr<const QGlyphRun> run;
        std::shared_ptr<const TextBlend> blend;
        std::vector<std::uint8_t> coverage;  // extent's size, row by row
        QRect extent;                        // device pixels
        // The last draw: the device pixels it covered, the colour, what lay under them and what it put there.
        QRect area;
        QRgb src = 0;
        std::vector<QRgb> under;
        QImage blended;
        std::size_t bytes = 0;
        std::list<RunKey>::iterator lru;
    };
    std::unordered_map<RunKey, RunEntry, RunKeyHash> runs_;
    std::list<RunKey> run_lru_;
    std::size_t run_bytes_ = 0;
    // Makes room for `bytes` more in the run cache, keeping `keep` when given.
    void evict_runs(std::size_t bytes, const RunKey* keep = nullptr);
    // Blends the entry's coverage in `src` over the device pixels of `area` (`under_row(row)`) into `out_image`
    // from its top-left corner.
    template <typename UnderRow>
    void blend_run(const RunEntry& entry, const QRect& area, const UnderRow& under_row, QRgb src, QImage& out_image);
    // Writes the top-left `area`-sized part of `blended` over the device pixels of `area`.
    static void draw_blended(QPainter& painter, const QRect& area, qreal ratio, QImage& blended);
    // The coverage and extent of a run's glyphs at the entry's position, from the glyph masks.
    void compose_run(const GlyphRunPrimitive& primitive, const QTransform& transform, const QRawFont& font,
                     bool antialiased, RunEntry& entry);
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> glyphs_;
    std::list<GlyphKey> glyph_lru_;
    QImage blended_;  // scratch for the blended pixels of a run drawn for the first time
    BlendMemo blend_memo_;
};

// Blurs an 8-bit coverage buffer in place with three box passes per axis (a close Gaussian of `sigma` pixels).
void gaussian_blur_alpha(std::uint8_t* pixels, int width, int height, int stride, float sigma);

QColor to_qcolor(const Hsla& color);
QRectF to_qrect(const Bounds& bounds);

}  // namespace ui
