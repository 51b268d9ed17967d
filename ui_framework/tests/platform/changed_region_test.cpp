#include "ui_framework/platform/changed_region.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <functional>
#include <variant>
#include <vector>

#include "ui_framework/scene/scene_painter.hpp"

namespace {

QImage blank(int width = 40, int height = 30) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40));
    return image;
}

std::vector<QRect> rects(const QRegion& region) { return {region.begin(), region.end()}; }

ui::Quad solid(float x, float y, float w, float h, ui::Hsla color) {
    ui::Quad q;
    q.bounds = {{x, y}, {w, h}};
    q.background = ui::Background::color(color);
    return q;
}

void paint(const ui::Scene& scene, QImage& image) {
    QPainter painter(&image);
    ui::ScenePainter().paint(scene, painter);
}

TEST(ChangedRegionTest, NothingToCompareWithSendsTheWholeFrame) {
    const QImage frame = blank();
    struct Case {
        const char* what;
        QImage sent;
    };
    const std::vector<Case> cases = {
        {"nothing sent yet", QImage()},
        {"another size", blank(41, 30)},
        {"another format", blank().convertToFormat(QImage::Format_RGB888)},
    };
    for (const auto& c : cases) {
        QImage sent = c.sent;
        EXPECT_EQ(rects(ui::take_changed_region(frame, sent)), std::vector<QRect>{frame.rect()}) << c.what;
        EXPECT_EQ(sent, frame) << c.what;
        EXPECT_TRUE(ui::take_changed_region(frame, sent).isEmpty()) << c.what << ": the same frame again";
    }
}

TEST(ChangedRegionTest, EachBandOfChangedRowsFromItsLeftmostToItsRightmostChange) {
    struct Change {
        int x;
        int y;
    };
    struct Case {
        const char* what;
        std::vector<Change> pixels;
        std::vector<QRect> expected;
    };
    const std::vector<Case> cases = {
        {"one pixel", {{7, 4}}, {QRect(7, 4, 1, 1)}},
        {"the corners of the frame", {{0, 0}, {39, 29}}, {QRect(0, 0, 1, 1), QRect(39, 29, 1, 1)}},
        {"a band over three rows, its extent from each row", {{5, 10}, {12, 11}, {8, 12}}, {QRect(5, 10, 8, 3)}},
        {"two bands apart", {{3, 2}, {30, 20}, {31, 21}}, {QRect(3, 2, 1, 1), QRect(30, 20, 2, 2)}},
        {"a whole row", {{0, 15}, {39, 15}}, {QRect(0, 15, 40, 1)}},
    };
    for (const auto& c : cases) {
        QImage sent = blank();
        QImage frame = blank();
        ASSERT_TRUE(ui::take_changed_region(frame, sent).isEmpty());
        for (const auto& p : c.pixels) frame.setPixelColor(p.x, p.y, QColor(200, 100, 0));
        QRegion expected;
        for (const QRect& r : c.expected) expected += r;
        const QRegion changed = ui::take_changed_region(frame, sent);
        EXPECT_EQ(rects(changed), rects(expected)) << c.what;
        EXPECT_EQ(sent, frame) << c.what << ": what was sent is brought up to the frame";
        // Undoing the change is a change again, over the same pixels.
        const QRegion undone = ui::take_changed_region(blank(), sent);
        EXPECT_EQ(undone, changed) << c.what;
    }
}

TEST(ChangedRegionTest, OnlyThePixelsCountNotTheRowPadding) {
    // 3-byte pixels: rows are padded to 4 bytes, and the padding is whatever the image holds.
    QImage sent(5, 4, QImage::Format_RGB888);
    sent.fill(Qt::white);
    QImage frame = sent.copy();
    for (int y = 0; y < frame.height(); ++y) frame.scanLine(y)[frame.bytesPerLine() - 1] ^= 0xff;
    EXPECT_TRUE(ui::take_changed_region(frame, sent).isEmpty());
    frame.setPixelColor(4, 3, Qt::black);
    EXPECT_EQ(ui::take_changed_region(frame, sent), QRegion(4, 3, 1, 1));
}

// A region painted again over the frame before, from the primitives that reach it, gives the pixels of the whole
// new frame painted afresh: what lies under, over and across the region is painted there too, clipped to it.
TEST(ChangedRegionTest, ARegionPaintedAgainMatchesTheWholeFramePainted) {
    const auto frame_of = [&](bool cursor) {
        ui::Scene scene;
        scene.insert(solid(0, 0, 40, 30, ui::rgb(0x202020)));  // under the region
        scene.insert(solid(2, 2, 30, 6, ui::rgb(0x3050a0)));   // across its edge
        scene.insert(solid(34, 20, 4, 4, ui::rgb(0xff0000)));  // away from it
        if (cursor) scene.insert(solid(10, 4, 6, 8, ui::rgb(0xe0e0e0)));
        scene.insert(solid(12, 6, 20, 2, ui::rgb(0x00ff00).opacity(0.5f)));  // over it
        return scene;
    };
    QImage expected = blank();
    paint(frame_of(false), expected);

    QImage frame = blank();
    paint(frame_of(true), frame);
    QImage sent = frame.copy();
    const ui::Bounds region{{10, 4}, {6, 8}};
    const ui::Scene within = ui::scene_within(frame_of(false), region);
    EXPECT_EQ(within.size(), 3u) << "the red square lies away from the region";
    paint(within, frame);
    EXPECT_EQ(frame, expected);

    ASSERT_TRUE(ui::take_changed_rect(frame, sent, QRect(10, 4, 6, 8)));
    EXPECT_EQ(sent, expected) << "the pixels sent brought up to the frame";
    QImage other(41, 30, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(ui::take_changed_rect(frame, other, QRect(10, 4, 6, 8)));
}

// What differs between two frames' primitives, as the bounds to paint again: nothing for the same frame, both
// places of a primitive that moved, what was put in or taken out between unchanged ones, no more than a clip lets
// show; and painting that over the frame before gives the new frame.
TEST(ChangedRegionTest, TheDamageBetweenTwoFramesIsWhereTheirPrimitivesDiffer) {
    const auto quad = [](float x, float y, float w, float h, ui::Hsla color) {
        return ui::Primitive(solid(x, y, w, h, color));
    };
    const auto clipped = [](ui::Primitive p, ui::Bounds clip) {
        std::visit([&](auto& q) { q.clip = clip; }, p);
        return p;
    };
    const auto triangle = [](float x) {
        ui::PathPrimitive p;
        p.path.move_to({x, 20}).line_to({x + 6, 20}).line_to({x + 3, 26}).close();
        p.color = ui::rgb(0xffff00);
        return ui::Primitive(p);
    };
    const auto scene_of = [](std::vector<ui::Primitive> primitives) {
        ui::Scene scene;
        for (auto& p : primitives) scene.insert(std::move(p));
        return scene;
    };
    const ui::Primitive background = quad(0, 0, 40, 30, ui::rgb(0x202020));
    const ui::Primitive row = quad(2, 2, 30, 6, ui::rgb(0x3050a0));
    const ui::Primitive mark = quad(34, 20, 4, 4, ui::rgb(0xff0000));
    struct Case {
        const char* what;
        std::vector<ui::Primitive> before;
        std::vector<ui::Primitive> after;
        ui::Bounds expected;
    };
    const std::vector<Case> cases = {
        {"the same frame", {background, row, mark}, {background, row, mark}, {}},
        {"a square moved",
         {background, row, mark},
         {background, row, quad(30, 10, 4, 4, ui::rgb(0xff0000))},
         {{30, 10}, {8, 14}}},
        {"a colour changed",
         {background, row, mark},
         {background, quad(2, 2, 30, 6, ui::rgb(0x3050a1)), mark},
         {{2, 2}, {30, 6}}},
        {"one put in between", {background, mark}, {background, row, mark}, {{2, 2}, {30, 6}}},
        {"one taken out", {background, row, mark}, {background, mark}, {{2, 2}, {30, 6}}},
        {"a change shows only within its clip",
         {background, row},
         {background, clipped(quad(0, 10, 40, 10, ui::rgb(0xffffff)), {{5, 12}, {3, 3}})},
         {{2, 2}, {30, 13}}},
        {"a path moved", {background, triangle(2)}, {background, triangle(12)}, {{1, 19}, {18, 8}}},
    };
    for (const auto& c : cases) {
        const auto damage = ui::scene_damage(scene_of(c.before), scene_of(c.after));
        ASSERT_TRUE(damage.has_value()) << c.what;
        if (c.expected.is_empty()) {
            EXPECT_TRUE(damage->is_empty()) << c.what;
            continue;
        }
        EXPECT_EQ(*damage, c.expected) << c.what;

        // The damage painted again over the frame before is the new frame.
        QImage frame = blank();
        {
            QPainter painter(&frame);
            ui::ScenePainter().paint(scene_of(c.before), painter);
        }
        QImage expected = blank();
        {
            QPainter painter(&expected);
            ui::ScenePainter().paint(scene_of(c.after), painter);
        }
        {
            const QRect rect =
                QRectF(damage->origin.x, damage->origin.y, damage->size.width, damage->size.height).toAlignedRect();
            QPainter painter(&frame);
            painter.setClipRect(rect);
            painter.fillRect(rect, QColor(20, 30, 40));
            ui::ScenePainter().paint(ui::scene_within(scene_of(c.after), *damage), painter);
        }
        EXPECT_EQ(frame, expected) << c.what;
    }
}

// Painting a region again starts at the topmost primitive that hides everything beneath it there (an opaque quad
// filling the region): the window's panels under a terminal's background are neither looked at nor painted. A
// quad that lets anything show through (translucent, a rounded corner or its border in the region, clipped short of
// it) hides nothing, and what lies under it is painted as before. Either way the pixels match the whole frame.
TEST(ChangedRegionTest, ARegionPaintedAgainStartsAtWhatCoversItWhole) {
    const ui::Bounds region{{10, 4}, {6, 8}};
    struct Case {
        const char* what;
        std::function<void(ui::Quad&)> cover;
        std::size_t within;  // primitives painted in the region: the cover alone, or the panel beneath it too
    };
    const std::vector<Case> cases = {
        {"opaque and square", [](ui::Quad&) {}, 1},
        {"its corner radius away from the region", [](ui::Quad& q) { q.corner_radii = ui::Corners<float>::all(2); }, 1},
        {"translucent", [](ui::Quad& q) { q.background = ui::Background::color(ui::rgb(0x3050a0).opacity(0.5f)); }, 2},
        {"at half opacity", [](ui::Quad& q) { q.opacity = 0.5f; }, 2},
        {"a rounded corner in the region", [](ui::Quad& q) { q.corner_radii = ui::Corners<float>::all(6); }, 2},
        {"its border in the region",
         [](ui::Quad& q) {
             q.border_widths = ui::Edges<float>::all(3);
             q.border_color = ui::rgb(0xffffff).opacity(0.5f);
         },
         2},
        {"clipped short of the region",
         [](ui::Quad& q) {
             q.clip = ui::Bounds{{0, 0}, {12, 30}};
         },
         2},
    };
    for (const Case& c : cases) {
        const auto frame_of = [&](bool cursor) {
            ui::Scene scene;
            scene.insert(solid(0, 0, 40, 30, ui::rgb(0x202020)));  // the window
            ui::Quad panel = solid(1, 1, 38, 28, ui::rgb(0x404040));
            panel.corner_radii = ui::Corners<float>::all(8);
            scene.insert(panel);
            ui::Quad cover = solid(8, 2, 12, 12, ui::rgb(0x3050a0));  // the terminal's background
            c.cover(cover);
            scene.insert(cover);
            if (cursor) scene.insert(solid(12, 6, 2, 4, ui::rgb(0xe0e0e0)));
            return scene;
        };
        QImage expected = blank();
        paint(frame_of(false), expected);
        QImage frame = blank();
        paint(frame_of(true), frame);
        const ui::Scene within = ui::scene_within(frame_of(false), region);
        EXPECT_EQ(within.size(), c.within) << c.what;
        paint(within, frame);
        EXPECT_EQ(frame, expected) << c.what;
    }
}

}  // namespace
