// Screenshot-style checks of the scene painter: primitives are drawn into an image over white and chosen pixels
// are compared with the colours they must have.

#include "ui_framework/scene/scene_painter.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <numeric>

#include "test_support.hpp"

namespace ui {
namespace {

using ui::testing::kBluePx;
using ui::testing::kRedPx;
using ui::testing::kWhitePx;
using ui::testing::near_color;
using ui::testing::pixel;

// Packed like the other pixel constants: red, green, blue, then alpha in the lowest byte.
constexpr std::uint32_t kGreenPx = 0x00ff00ff;

// One pixel to look at and the colour it must have. The tolerance absorbs rounding and
// antialiasing; gradient probes widen it because their colour changes from pixel to pixel.
struct Probe {
    int x;
    int y;
    std::uint32_t want;
    int tolerance = 2;
};

class ScenePainterTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::ensure_gui_application(); }

    // Draws through the fixture's painter_ instead of a local one, so its caches carry over
    // between calls within a test. The cache-counting tests depend on that, and on each test
    // starting with a new fixture and thus empty caches.
    QImage render(const Scene& scene, int width = 200, int height = 200) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter_.paint(scene, painter);
        return image;
    }

    void expect_pixels(const QImage& image, const std::vector<Probe>& probes) {
        for (const Probe& p : probes) {
            std::uint32_t got = pixel(image, p.x, p.y);
            EXPECT_TRUE(near_color(got, p.want, p.tolerance))
                << "at (" << p.x << ", " << p.y << "): got " << std::hex << got << ", want " << p.want;
        }
    }

    ScenePainter painter_;
};

Quad quad(Bounds b, Hsla color) {
    Quad q;
    q.bounds = b;
    q.background = Background::color(color);
    return q;
}

TEST_F(ScenePainterTest, QuadBackgroundBorderAndCorners) {
    Scene scene;
    // Bounds are an origin and a size, so the card covers x from 20 to 120 and y from 20 to 80.
    // With 4-pixel borders, row 78 lies in the bottom one.
    Quad card = quad({{20, 20}, {100, 60}}, rgb(0xff0000));
    card.corner_radii = Corners<float>::all(20);
    card.border_widths = Edges<float>::all(4);
    card.border_color = rgb(0x0000ff);
    scene.insert(card);

    Quad left_only = quad({{20, 120}, {100, 60}}, rgb(0xff0000));
    // The edges run top, right, bottom, left. Only the left has a width, so blue covers x from 20
    // to 30 and the other sides stay red up to the edge.
    left_only.border_widths = {0, 0, 0, 10};
    left_only.border_color = rgb(0x0000ff);
    scene.insert(left_only);

    QImage image = render(scene);
    expect_pixels(image, {
                             {70, 50, kRedPx},    // inside
                             {22, 50, kBluePx},   // left border
                             {70, 21, kBluePx},   // top border
                             {70, 78, kBluePx},   // bottom border
                             {21, 21, kWhitePx},  // cut off by the rounded corner
                             {118, 78, kWhitePx},
                             {125, 50, kWhitePx},  // outside
                             {25, 150, kBluePx},   // the only border is on the left
                             {70, 121, kRedPx},    // no top border there
                             {118, 150, kRedPx},   // nor on the right
                         });
}

TEST_F(ScenePainterTest, PillRadiusIsClampedToHalfTheHeight) {
    Scene scene;
    Quad pill = quad({{0, 100}, {100, 40}}, rgb(0x00ff00));
    // The height of 40 limits this to 20. Pixel (3, 103) is then about 23 from the cap's centre at
    // (20, 120) and stays white, while (3, 120) is inside.
    pill.corner_radii = Corners<float>::all(9999);
    scene.insert(pill);
    QImage image = render(scene);
    // The left cap is a circle of radius 20 around (20, 120).
    expect_pixels(
        image, {{50, 120, kGreenPx}, {20, 120, kGreenPx}, {3, 103, kWhitePx}, {95, 135, kWhitePx}, {3, 120, kGreenPx}});
}

TEST_F(ScenePainterTest, LinearGradientFollowsTheCssAngle) {
    Scene scene;
    Quad horizontal = quad({{0, 0}, {100, 100}}, {});
    // As the probes show, 90 degrees runs left to right and 180 runs top to bottom. Halfway
    // between red and blue, both channels are near 0x80.
    horizontal.background = Background::linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1});
    scene.insert(horizontal);
    Quad vertical = quad({{100, 0}, {100, 100}}, {});
    vertical.background = Background::linear_gradient(180, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1});
    scene.insert(vertical);
    Quad stops = quad({{0, 100}, {100, 100}}, {});
    // Over 100 pixels these stops place the whole transition between x = 40 and x = 60, so the
    // probes at 30 and 70 must show pure end colours.
    stops.background = Background::linear_gradient(90, {rgb(0xff0000), 0.4f}, {rgb(0x0000ff), 0.6f});
    scene.insert(stops);
    QImage image = render(scene);
    expect_pixels(image, {
                             {0, 50, kRedPx, 8},
                             {99, 50, kBluePx, 8},
                             {50, 50, 0x800080ff, 8},
                             {150, 0, kRedPx, 8},
                             {150, 99, kBluePx, 8},
                             {150, 50, 0x800080ff, 8},
                             {30, 150, kRedPx, 2},   // before the first stop: solid
                             {70, 150, kBluePx, 2},  // after the second stop: solid
                         });
}

TEST_F(ScenePainterTest, BlurredShadowFadesOverThreeSigmas) {
    Scene scene;
    Shadow s;
    s.bounds = {{50, 50}, {100, 100}};
    s.blur_radius = 20;  // sigma 10
    s.color = black();
    scene.insert(s);
    QImage image = render(scene);
    // Reads only the red channel, which is enough for a black shadow on white: 0 is full shadow
    // and 255 is none. Column 100 is 50 pixels, or 5 sigma, from the left and right edges, so only
    // the distance to the bottom edge at y = 150 matters.
    auto grey = [&](int y) { return static_cast<int>(pixel(image, 100, y) >> 24); };
    EXPECT_EQ(grey(100), 0);                      // deep inside: full shadow
    EXPECT_NEAR(grey(150), 128, 20);              // at the edge: half
    EXPECT_LT(grey(140), grey(150));              // darker inside the edge
    EXPECT_LT(grey(150), grey(160));              // lighter outside
    EXPECT_GT(grey(165), 200);                    // 1.5 sigma out: mostly light
    EXPECT_EQ(pixel(image, 100, 190), kWhitePx);  // 4 sigma out: nothing
}

TEST_F(ScenePainterTest, ShadowImagesAreCachedByShape) {
    Scene scene;
    Shadow s;
    s.bounds = {{10, 10}, {50, 50}};
    s.blur_radius = 8;
    s.color = rgba(0x00000080);
    scene.insert(s);
    s.bounds.origin = {100, 100};  // same shape elsewhere
    scene.insert(s);
    render(scene);
    // The two shadows differ only in position, so they must share one image.
    EXPECT_EQ(painter_.cached_shadow_count(), 1u);
    Scene other;
    s.blur_radius = 4;
    other.insert(s);
    // The same painter still holds the first image; the new blur radius adds a second one.
    render(other);
    EXPECT_EQ(painter_.cached_shadow_count(), 2u);
}

// Rounded boxes on the pixel grid are copied from images drawn once per shape and colours; the pixels must be
// those of drawing each box directly, which the painter still does under a translation of half a pixel, and for
// a box off the grid.
TEST_F(ScenePainterTest, RoundedQuadsFromTheCacheMatchDirectDrawing) {
    // Builds the same scene moved left by the given shift. With 0.5, the painter's translation of
    // 0.5 moves it back, so x = 9.5 lands on 10 again: both images must cover the same pixels
    // although they are drawn by different routes.
    auto scene_at = [](float shift) {
        Scene scene;
        for (int i = 0; i < 6; ++i) {
            const float x = 10 + 30 * static_cast<float>(i) - shift;
            // Six different hues give six different fills, and therefore six cached images.
            Quad q = quad({{x, 20}, {26, 12}}, hsla(static_cast<float>(i) / 6, 0.6f, 0.7f, 1));
            q.corner_radii = Corners<float>::all(3);
            q.border_widths = Edges<float>::all(1);
            q.border_color = rgba(0x94a3b8ff);
            scene.insert(q);
            Quad translucent = q;  // border only, over the box above
            // Moved down by 6, this box spans y from 26 to 38 and overlaps the one above, so its
            // half-transparent border is blended over both coloured fill and white.
            translucent.bounds.origin.y += 6;
            translucent.background = Background::color(rgba(0x00000000));
            translucent.border_color = rgba(0x0000ff80);
            // The radii all differ, so corners swapped or mirrored in the cached image would not
            // match the direct drawing.
            translucent.corner_radii = {6, 2, 0, 8};
            scene.insert(translucent);
        }
        Quad off_grid = quad({{40.5f - shift, 45.25f}, {20, 8}}, rgb(0xff0000));
        off_grid.corner_radii = Corners<float>::all(4);
        scene.insert(off_grid);
        return scene;
    };
    const QImage cached = render(scene_at(0));
    // Six boxes of six colours and six border-only boxes alike; the box off the grid is not kept.
    EXPECT_EQ(painter_.cached_quad_count(), 6u + 1u);

    QImage direct(200, 200, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
        QPainter painter(&direct);
        painter.translate(0.5, 0);
        ScenePainter fresh;
        fresh.paint(scene_at(0.5f), painter);
        // Zero here shows that the comparison image really came from direct drawing. If the cache
        // had been used, the test would only compare it with itself.
        EXPECT_EQ(fresh.cached_quad_count(), 0u);
    }
    int differing = 0;
    // Sixty rows are enough: the lowest box ends at 45.25 + 8 = 53.25.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (!near_color(pixel(cached, x, y), pixel(direct, x, y), 2)) {
                ++differing;
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << pixel(cached, x, y) << " against "
                              << pixel(direct, x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Two blank images would also match, so this makes sure that something was drawn inside the
    // first box.
    EXPECT_NE(pixel(cached, 22, 26), kWhitePx) << "the boxes were drawn";
}

TEST_F(ScenePainterTest, OpacityAndClipApplyPerPrimitive) {
    Scene scene;
    Quad half = quad({{0, 0}, {50, 50}}, black());
    half.opacity = 0.5f;
    scene.insert(half);
    // The quad covers the entire image, so white at (60, 60) and grey at (25, 25) can only result
    // from its clip, which leaves the square from 100 to 150.
    Quad clipped = quad({{0, 0}, {200, 200}}, rgb(0xff0000));
    clipped.clip = Bounds{{100, 100}, {50, 50}};
    scene.insert(clipped);
    QImage image = render(scene);
    expect_pixels(image, {
                             {25, 25, 0x808080ff, 3},
                             {60, 60, kWhitePx},
                             {120, 120, kRedPx},
                             {149, 149, kRedPx},
                             {151, 151, kWhitePx},
                             {99, 120, kWhitePx},
                         });
}

TEST_F(ScenePainterTest, PathsFillAndStroke) {
    Scene scene;
    PathPrimitive triangle;
    // The slanted side is the line x + y = 100, which puts (10, 10) inside and (90, 90) outside.
    triangle.path.move_to({0, 0}).line_to({100, 0}).line_to({0, 100}).close();
    triangle.color = rgb(0x0000ff);
    scene.insert(triangle);
    PathPrimitive curve;
    // A cubic curve does not reach its control points: this one bulges to (110 + 3 * 190 + 3 * 190
    // + 110) / 8 = 170 at its middle, so x = 150 is filled and x = 195 is not.
    curve.path.move_to({110, 10}).cubic_to({190, 10}, {190, 90}, {110, 90}).close();
    curve.color = rgb(0x00ff00);
    scene.insert(curve);
    PathPrimitive line;
    // Stroking yields an outline that is filled like any other path. A width of 4 around y = 150
    // covers 148 to 152, leaving row 146 white.
    line.path = Path().move_to({20, 150}).line_to({180, 150}).stroked(4);
    line.color = rgb(0xff0000);
    scene.insert(line);
    QImage image = render(scene);
    expect_pixels(image, {
                             {10, 10, kBluePx},
                             {90, 90, kWhitePx},
                             {150, 50, kGreenPx},
                             {195, 50, kWhitePx},
                             {100, 150, kRedPx},
                             {100, 146, kWhitePx},
                             {17, 150, kWhitePx},  // butt cap: nothing past the end
                         });
}

TEST_F(ScenePainterTest, SpritesAndUnderlines) {
    Scene scene;
    QImage mask(10, 10, QImage::Format_Alpha8);
    // A QImage created from a size starts with undefined pixels, so the half that is not written
    // below has to be cleared.
    mask.fill(0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Rows are addressed through scanLine() because QImage pads each one to a multiple of
            // four bytes: these ten-pixel rows take twelve.
            mask.scanLine(y)[x] = 255;
        }
    }
    MonochromeSprite icon;
    // The 10-pixel mask is stretched to 20, so its five covered columns become x from 0 to 10: the
    // probe at 4 is green and the one at 15 stays white.
    icon.bounds = {{0, 0}, {20, 20}};
    icon.mask = mask;
    icon.color = rgb(0x00ff00);
    scene.insert(icon);

    QImage photo(10, 10, QImage::Format_ARGB32);
    photo.fill(Qt::red);
    PolychromeSprite avatar;
    avatar.bounds = {{50, 0}, {50, 50}};
    avatar.image = photo;
    // A radius of half the side turns the square into a circle around (75, 25). Pixel (52, 2) is
    // about 32 from that centre and is cut away.
    avatar.corner_radii = Corners<float>::all(25);
    scene.insert(avatar);

    Underline straight;
    straight.origin = {0, 100};
    straight.width = 100;
    straight.thickness = 2;
    straight.color = rgb(0x0000ff);
    scene.insert(straight);

    QImage image = render(scene);
    expect_pixels(image, {
                             {4, 10, kGreenPx},
                             {15, 10, kWhitePx},
                             {75, 25, kRedPx},
                             {52, 2, kWhitePx},
                             {50, 100, kBluePx},
                             {50, 103, kWhitePx},
                         });
}

TEST(GaussianBlurTest, ConservesCoverageAndStaysSymmetric) {
    // An odd size gives the image a middle pixel, 20, and the block from 15 to 25 is centred on
    // it. The margin of 15 pixels is 6 sigma, so practically no coverage is lost at the border.
    constexpr int size = 41;
    std::vector<std::uint8_t> pixels(size * size, 0);
    for (int y = 15; y <= 25; ++y) {
        for (int x = 15; x <= 25; ++x) {
            pixels[y * size + x] = 255;
        }
    }
    // The sum must be taken now because the blur overwrites the buffer. The int start value makes
    // the addition run in int, not in bytes: 11 * 11 * 255 = 30855.
    int before = std::accumulate(pixels.begin(), pixels.end(), 0);
    gaussian_blur_alpha(pixels.data(), size, size, size, 2.5f);
    int after = std::accumulate(pixels.begin(), pixels.end(), 0);
    // Rounding each pixel to a byte loses or gains a little, so the total may drift by 2 percent,
    // here 617.
    EXPECT_NEAR(after, before, before / 50);
    EXPECT_LT(pixels[20 * size + 15], 255);  // the edge softened
    EXPECT_GT(pixels[20 * size + 13], 0);    // and spread outwards
    // Columns 12 and 28 are both 8 pixels from the middle, so they must be exactly equal; the next
    // check does the same for rows.
    EXPECT_EQ(pixels[20 * size + 12], pixels[20 * size + 28]);
    EXPECT_EQ(pixels[12 * size + 20], pixels[28 * size + 20]);
}

}  // namespace
}  // namespace ui
