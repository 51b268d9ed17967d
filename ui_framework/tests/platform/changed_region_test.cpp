#include "ui_framework/platform/changed_region.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <vector>

namespace {

QImage blank(int width = 40, int height = 30) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40));
    return image;
}

std::vector<QRect> rects(const QRegion& region) { return {region.begin(), region.end()}; }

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

}  // namespace
