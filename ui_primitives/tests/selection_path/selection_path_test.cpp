// The rounded outline of a multi-line highlight: corner sizes, the step between lines, separate shapes when lines
// do not touch, and square corners without a radius. Checked through the filled area of the paths.

#include "ui_primitives/selection_path/selection_path.hpp"

#include <gtest/gtest.h>

namespace ui_primitives::selection_path {
namespace {

bool filled(const ui::Path& path, float x, float y) {
    QPainterPath p = path.painter_path();
    p.setFillRule(Qt::WindingFill);
    return p.contains(QPointF(x, y));
}

QRectF box(const ui::Path& path) { return path.painter_path().boundingRect(); }

TEST(SelectionPathTest, OneLineIsARoundedRectangle) {
    const HighlightedRange range{{{10, 50}}, 100, 20, 4};
    const auto paths = range.outline_paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(box(paths[0]), QRectF(10, 100, 40, 20));
    EXPECT_TRUE(filled(paths[0], 30, 110));
    EXPECT_TRUE(filled(paths[0], 10.5f, 110));  // the sides are straight between the corners
    for (const auto& [x, y] :
         std::vector<std::pair<float, float>>{{10.3f, 100.3f}, {49.7f, 100.3f}, {49.7f, 119.7f}, {10.3f, 119.7f}})
        EXPECT_FALSE(filled(paths[0], x, y)) << x << "," << y;  // every corner is cut
    EXPECT_TRUE(filled(paths[0], 12, 102));
}

TEST(SelectionPathTest, NarrowLinesTakeHalfTheirWidthPerCorner) {
    const auto path = build_highlight_path(std::vector<HighlightedRangeLine>{{0, 6}}, 0, 20, 4);
    ASSERT_TRUE(path);
    // The top edge's corners are 3 px wide: the path starts at x = 3 and its first curve (stored as a cubic: two
    // control points, then the end) ends 4 px down the right edge.
    const QPainterPath& p = path->painter_path();
    EXPECT_EQ(p.elementAt(0).x, 3.0);
    EXPECT_EQ(p.elementAt(0).y, 0.0);
    EXPECT_EQ(p.elementAt(3).x, 6.0);
    EXPECT_EQ(p.elementAt(3).y, 4.0);
}

TEST(SelectionPathTest, LinesThatDoNotTouchMakeTwoShapes) {
    const HighlightedRange range{{{100, 200}, {0, 60}, {0, 80}}, 0, 20, 4};
    const auto paths = range.outline_paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(box(paths[0]), QRectF(100, 0, 100, 20));
    EXPECT_EQ(box(paths[1]), QRectF(0, 20, 80, 40));
    EXPECT_FALSE(filled(paths[1], 70, 30));  // the second line ends at 60
    EXPECT_TRUE(filled(paths[1], 70, 50));
}

TEST(SelectionPathTest, StepOnTheLeftHasAConvexAndAConcaveCorner) {
    const HighlightedRange range{{{40, 200}, {0, 60}}, 0, 20, 4};
    const auto paths = range.outline_paths();
    ASSERT_EQ(paths.size(), 1u);
    const ui::Path& shape = paths[0];
    EXPECT_EQ(box(shape), QRectF(0, 0, 200, 40));
    EXPECT_FALSE(filled(shape, 20, 10));       // left of the first line
    EXPECT_TRUE(filled(shape, 20, 30));        // the second line
    EXPECT_FALSE(filled(shape, 0.3f, 20.3f));  // convex corner at the second line's top-left
    EXPECT_TRUE(filled(shape, 39, 19.5f));     // the concave corner at (40, 20) fills in a little
    EXPECT_FALSE(filled(shape, 39, 16.2f));    // but not beyond its radius
    EXPECT_FALSE(filled(shape, 100, 30));      // right of the second line
    EXPECT_TRUE(filled(shape, 59, 21));        // concave corner where the right edge steps in
}

TEST(SelectionPathTest, EqualRightEndsMakeAStraightEdge) {
    const HighlightedRange range{{{0, 50}, {10, 50}, {0, 50}}, 0, 10, 3};
    const auto paths = range.outline_paths();
    ASSERT_EQ(paths.size(), 1u);
    for (float y : {9.9f, 10.0f, 10.1f, 19.9f, 20.1f}) EXPECT_TRUE(filled(paths[0], 49.9f, y)) << y;
}

TEST(SelectionPathTest, ZeroRadiusGivesSquareCorners) {
    const HighlightedRange range{{{10, 50}, {0, 30}}, 0, 10, 0};
    const auto paths = range.outline_paths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(filled(paths[0], 10.1f, 0.1f));
    EXPECT_TRUE(filled(paths[0], 49.9f, 0.1f));
    EXPECT_TRUE(filled(paths[0], 0.1f, 19.9f));
    EXPECT_FALSE(filled(paths[0], 5, 5));
    EXPECT_FALSE(filled(paths[0], 40, 15));
}

TEST(SelectionPathTest, NoLinesNoPath) {
    EXPECT_TRUE(HighlightedRange{}.outline_paths().empty());
    EXPECT_FALSE(build_highlight_path({}, 0, 10, 2));
}

}  // namespace
}  // namespace ui_primitives::selection_path
