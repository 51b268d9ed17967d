// The painter keeps rasterised glyph masks between frames: a repeated draw must give the same pixels as the
// first, stay close to what Qt draws directly, and the cache must not grow past its bound.

#include <gtest/gtest.h>

#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "test_support.hpp"
#include "ui_framework/scene/scene_painter.hpp"

namespace ui {
namespace {

QGlyphRun make_run(const QRawFont& font, const QString& text) {
    QList<quint32> glyphs = font.glyphIndexesForString(text);
    QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    QPointF pen;
    for (const QPointF& advance : advances) {
        positions.push_back(pen);
        pen += advance;
    }
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return run;
}

QImage blank(int width, int height, QRgb background = 0xffffffff) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgba(background));
    return image;
}

// Largest difference of any channel of any pixel.
int max_difference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

// How far the red channel strays from the background's over the image: how much ink was laid down.
long red_ink(const QImage& image, QRgb background = 0xffffffff) {
    long total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            total += std::abs(qRed(p[x]) - qRed(background));
        }
    }
    return total;
}

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        font_ = QRawFont(QString::fromUtf8(ui::testing::kInterRegularPath), 15);
        ASSERT_TRUE(font_.isValid());
    }

    Scene text_scene(const QRawFont& font, const QString& text, Point<float> origin, Hsla color) {
        GlyphRunPrimitive g;
        g.origin = origin;
        g.run = std::make_shared<const QGlyphRun>(make_run(font, text));
        g.color = color;
        Scene scene;
        scene.insert(g);
        return scene;
    }

    QRawFont font_;
};

TEST_F(GlyphCacheTest, RepeatedDrawsMatchTheFirstAndQtsOwnRendering) {
    struct Case {
        float scale;
        Point<float> origin;
        Hsla color;
        QRgb background = 0xffffffff;
    };
    const Case cases[] = {
        {1, {10, 30}, Hsla{0, 0, 0, 1}},
        {1, {10.3f, 30.6f}, Hsla{0.6f, 0.8f, 0.4f, 1}},             // fractional pen position
        {2, {5.25f, 20}, Hsla{0, 0, 0, 0.6f}},                      // device scale and a translucent colour
        {1, {10, 30}, Hsla{0, 0, 0.92f, 1}, 0xff1b1d21},            // light text on a dark background
        {1, {10.5f, 30}, Hsla{0, 0, 0.45f, 1}, 0xfff0f1f3},         // grey text on a light grey panel
        {1, {10, 30.25f}, Hsla{0.58f, 1, 0.7f, 0.7f}, 0xff0d1117},  // translucent colour on dark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " origin " << c.origin.x << "," << c.origin.y
                                          << " background " << std::hex << c.background);
        Scene scene = text_scene(font_, QStringLiteral("Hello, glyphs: 0123 ff ->"), c.origin, c.color);
        const int w = static_cast<int>(260 * c.scale);
        const int h = static_cast<int>(50 * c.scale);
        ScenePainter painter;
        auto draw = [&] {
            QImage image = blank(w, h, c.background);
            QPainter p(&image);
            p.scale(c.scale, c.scale);
            painter.paint(scene, p, c.scale);
            return image;
        };
        QImage first = draw();
        std::size_t cached = painter.cached_glyph_count();
        EXPECT_GT(cached, 0u);
        QImage second = draw();
        EXPECT_EQ(painter.cached_glyph_count(), cached) << "a repeated draw must reuse every mask";
        EXPECT_EQ(max_difference(first, second), 0);

        QImage direct = blank(w, h, c.background);
        {
            QPainter p(&direct);
            p.scale(c.scale, c.scale);
            p.setPen(to_qcolor(c.color));
            p.drawGlyphRun(QPointF(c.origin.x, c.origin.y), *std::get<GlyphRunPrimitive>(scene.primitives()[0]).run);
        }
        ASSERT_GT(red_ink(direct, c.background), 0);
        // Snapping to quarter pixels moves an edge by up to an eighth of a pixel, so edge pixels differ somewhat;
        // a displaced or missing glyph would differ by far more (a whole stem is 255 off, a lost glyph loses ink),
        // and blending the coverage otherwise than Qt does thins or thickens every edge.
        EXPECT_LE(max_difference(first, direct), 128);
        EXPECT_NEAR(static_cast<double>(red_ink(first, c.background)),
                    static_cast<double>(red_ink(direct, c.background)), red_ink(direct, c.background) * 0.03);
    }
}

// A run drawn again at the same place reuses its composed coverage and, over unchanged pixels in an unchanged
// colour, the pixels it blended last time. Every draw of a sequence that changes what lies under the run, its
// colour, position, opacity and clip must give exactly the pixels of a painter that has never drawn it.
TEST_F(GlyphCacheTest, RunsDrawnAgainMatchAFreshDraw) {
    const auto run = std::make_shared<const QGlyphRun>(make_run(font_, QStringLiteral("Hosts 0123 -> ff")));
    struct Step {
        const char* what;
        QRgb under;  // a box under the run's left half
        Hsla color;
        Point<float> origin;
        float opacity = 1;
        std::optional<Bounds> clip = std::nullopt;
    };
    const Hsla black{0, 0, 0, 1};
    const Step steps[] = {
        {"first draw", 0xffffffff, black, {10, 30}},
        {"again: its pixels are kept", 0xffffffff, black, {10, 30}},
        {"again: from the kept pixels", 0xffffffff, black, {10, 30}},
        {"a dark box under it", 0xff1b1d21, black, {10, 30}},
        {"another colour", 0xff1b1d21, Hsla{0.6f, 0.8f, 0.4f, 1}, {10, 30}},
        {"the first look again", 0xffffffff, black, {10, 30}},
        {"half a pixel right", 0xffffffff, black, {10.5f, 30}},
        {"back where it was", 0xffffffff, black, {10, 30}},
        {"at half opacity", 0xffffffff, black, {10, 30}, 0.5f},
        {"clipped to its left part", 0xffffffff, black, {10, 30}, 1, Bounds{{0, 0}, {40, 50}}},
        {"a translucent grey box under it", 0x80808080, black, {10, 30}},
        {"half off the image", 0xffffffff, black, {-20, 30}},
        {"half off the image again", 0xffffffff, black, {-20, 30}},
    };
    ScenePainter kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Scene scene;
        Quad box;
        box.bounds = {{0, 10}, {60, 30}};
        box.background = Background::color(rgba((step.under << 8) | (step.under >> 24)));
        scene.insert(box);
        GlyphRunPrimitive g;
        g.origin = step.origin;
        g.run = run;
        g.color = step.color;
        g.opacity = step.opacity;
        g.clip = step.clip;
        scene.insert(g);
        auto draw = [&](ScenePainter& painter) {
            QImage image = blank(200, 50);
            QPainter p(&image);
            painter.paint(scene, p);
            return image;
        };
        ScenePainter fresh;
        const QImage expected = draw(fresh);
        const QImage got = draw(kept);
        ASSERT_GT(red_ink(expected), 0);
        EXPECT_EQ(max_difference(got, expected), 0);
    }
    EXPECT_GT(kept.cached_run_count(), 0u);
}

TEST_F(GlyphCacheTest, TrueTypeFontsAreLeftToQt) {
    // Qt caches TrueType glyphs well itself, so those runs are drawn exactly as Qt draws them.
    QRawFont dejavu(QString::fromUtf8(ui::testing::kDejavuSansPath), 15);
    ASSERT_TRUE(dejavu.isValid());
    Scene scene = text_scene(dejavu, QStringLiteral("Hello, glyphs"), {10.3f, 30}, Hsla{0, 0, 0, 1});
    ScenePainter painter;
    QImage ours = blank(200, 50);
    {
        QPainter p(&ours);
        painter.paint(scene, p);
    }
    QImage direct = blank(200, 50);
    {
        QPainter p(&direct);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setPen(Qt::black);
        p.drawGlyphRun(QPointF(10.3, 30), *std::get<GlyphRunPrimitive>(scene.primitives()[0]).run);
    }
    EXPECT_EQ(painter.cached_glyph_count(), 0u);
    EXPECT_GT(red_ink(ours), 0);
    EXPECT_EQ(max_difference(ours, direct), 0);
}

TEST_F(GlyphCacheTest, CacheStaysWithinItsBound) {
    ScenePainter painter;
    QImage image = blank(400, 100);
    QPainter p(&image);
    QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    std::size_t drawn = 0;
    for (int size = 6; drawn <= ScenePainter::kGlyphCacheCapacity + 200; ++size) {
        QRawFont font(QString::fromUtf8(ui::testing::kInterRegularPath), size);
        painter.paint(text_scene(font, text, {0, 60}, Hsla{0, 0, 0, 1}), p);
        drawn += text.size();
        EXPECT_LE(painter.cached_glyph_count(), ScenePainter::kGlyphCacheCapacity);
    }
    EXPECT_EQ(painter.cached_glyph_count(), ScenePainter::kGlyphCacheCapacity);
    // Still drawing correctly after evictions.
    image.fill(Qt::white);
    painter.paint(text_scene(font_, QStringLiteral("after"), {10, 40}, Hsla{0, 0, 0, 1}), p);
    EXPECT_GT(red_ink(image), 0);
}

}  // namespace
}  // namespace ui
