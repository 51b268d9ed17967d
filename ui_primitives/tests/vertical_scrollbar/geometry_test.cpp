// The scrollbar's geometry and the edge fades' thresholds: pure functions of the three numbers.

#include "ui_primitives/vertical_scrollbar/geometry.hpp"

#include <gtest/gtest.h>

#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"

namespace ui_primitives::vertical_scrollbar {
namespace {

TEST(ScrollbarGeometryTest, TrackAndThumbInTheStrip) {
    struct Case {
        const char* name;
        ui::Bounds strip;
        VerticalScrollbarMetrics metrics;
        // Empty means no bar is to be drawn: nothing to scroll, a zero viewport, or a strip with
        // no room left inside its 2 px insets.
        std::optional<VerticalScrollbarGeometry> want;
    };
    // The origin is off zero so that a result which drops the strip's offset fails. The 2 px
    // insets leave a 246 px track; with 250 of 1000 in view the thumb is 246 * 0.25 = 61.5 px,
    // leaving 246 - 61.5 = 184.5 px of travel.
    const ui::Bounds strip{{100, 10}, {12, 250}};
    const std::vector<Case> cases = {
        {"a quarter in view, at the top",
         strip,
         {1000, 250, 0},
         VerticalScrollbarGeometry{{{102, 12}, {8, 246}}, {{102, 12}, {8, 61.5f}}}},
        {"at the bottom",
         strip,
         {1000, 250, 750},
         VerticalScrollbarGeometry{{{102, 12}, {8, 246}}, {{102, 12 + 184.5f}, {8, 61.5f}}}},
        {"past the bottom: clamped",
         strip,
         {1000, 250, 5000},
         VerticalScrollbarGeometry{{{102, 12}, {8, 246}}, {{102, 12 + 184.5f}, {8, 61.5f}}}},
        {"a tiny fraction in view: the minimum thumb",
         strip,
         {100000, 250, 0},
         VerticalScrollbarGeometry{{{102, 12}, {8, 246}}, {{102, 12}, {8, 24}}}},
        {"a 20 px strip: the thumb fills the track",
         {{0, 0}, {12, 20}},
         {1000, 20, 500},
         VerticalScrollbarGeometry{{{2, 2}, {8, 16}}, {{2, 2}, {8, 16}}}},
        {"a wider strip centres a thumb of the style's width",
         {{0, 0}, {20, 250}},
         {1000, 250, 0},
         VerticalScrollbarGeometry{{{6, 2}, {8, 246}}, {{6, 2}, {8, 61.5f}}}},
        {"a narrow strip narrows the thumb",
         {{0, 0}, {6, 250}},
         {1000, 250, 0},
         VerticalScrollbarGeometry{{{2, 2}, {2, 246}}, {{2, 2}, {2, 61.5f}}}},
        {"nothing to scroll", strip, {250, 250, 0}, std::nullopt},
        {"no viewport", strip, {1000, 0, 0}, std::nullopt},
        {"too narrow", {{0, 0}, {4, 250}}, {1000, 250, 0}, std::nullopt},
        {"too short", {{0, 0}, {12, 4}}, {1000, 250, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = VerticalScrollbarGeometry::from_bounds(c.strip, c.metrics, {});
        // ASSERT ends the test on a mismatch, so past this line a filled `got` guarantees a filled
        // `want`, which is dereferenced below.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->track, c.want->track) << c.name;
            EXPECT_EQ(got->thumb, c.want->thumb) << c.name;
        }
    }
}

TEST(ScrollbarGeometryTest, PositionsFromThePointer) {
    const auto g = *VerticalScrollbarGeometry::from_bounds({{0, 0}, {12, 250}}, {1000, 250, 0}, {});
    // Half the thumb as the grab offset is what centres the thumb on a track press.
    const float half = g.thumb.size.height / 2;
    struct Case {
        const char* name;
        float y;
        // Distance from the thumb's top edge down to the pointer, held constant during a drag.
        float grab;
        float want;
    };
    // The pointer's y less the 2 px inset and the grab offset gives the thumb's distance along its
    // travel, which scales to the 750 px scroll range: (125 - 2 - 30.75) / 184.5 * 750 = 375.
    const Case cases[] = {
        {"a press at the very top", 0, half, 0},
        {"a press at the very bottom", 250, half, 750},
        {"a press in the middle centres the thumb there", 125, half, 375},
        {"a drag keeps the grab offset", 2 + 10 + 92.25f, 10, 375},
        {"beyond the end: clamped", 9999, 10, 750},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(g.position_for_pointer(c.y, c.grab, 1000, 250), c.want) << c.name;
    }
    // The thumb fills the 16 px track, so the travel is zero although 980 px of content could
    // scroll; the ratio of distance to travel has no meaning here.
    const auto fixed = *VerticalScrollbarGeometry::from_bounds({{0, 0}, {12, 20}}, {1000, 20, 0}, {});
    EXPECT_EQ(fixed.position_for_pointer(15, 8, 1000, 20), 0) << "no travel: always the top";
}

TEST(EdgeFadeTest, ShownWhileContentLiesMoreThanHalfAPixelBeyond) {
    struct Case {
        VerticalScrollbarMetrics metrics;
        bool top;
        bool bottom;
    };
    // The scroll range is 400 - 200 = 200 px. At 199.5 exactly 0.5 px remains below, which is not
    // enough for the bottom fade; at 199.4 it is 0.6 px and shows. Positions outside the range act
    // like the nearest end, and a zero viewport shows neither fade.
    const Case cases[] = {
        {{400, 200, 0}, false, true},      {{400, 200, 0.5f}, false, true},  {{400, 200, 0.51f}, true, true},
        {{400, 200, 199.5f}, true, false}, {{400, 200, 199.4f}, true, true}, {{400, 200, 200}, true, false},
        {{400, 200, 900}, true, false},    {{200, 200, 0}, false, false},    {{400, 0, 10}, false, false},
        {{400, 200, -30}, false, true},
    };
    for (const Case& c : cases) {
        // The first argument picks the edge: true for the top, false for the bottom.
        EXPECT_EQ(edge_fade_visible(true, c.metrics), c.top) << "top at " << c.metrics.scroll_position;
        EXPECT_EQ(edge_fade_visible(false, c.metrics), c.bottom) << "bottom at " << c.metrics.scroll_position;
    }
}

}  // namespace
}  // namespace ui_primitives::vertical_scrollbar
