/*
 * Checks the offset a tab row scrolls to when a drag moves near its edges. A table of single moves
 * covers the step size, the clamping and the cases that scroll nothing; a second test feeds each
 * returned offset back in until none comes.
 */
#include "quorvane/components/tab_bar/auto_scroll.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorvane::components::tab_bar {
namespace {

struct Move {
    const char* name;
    ScrollRowMetrics row;
    float x;
    std::optional<float> offset;  // after the move; none: unchanged
};

// A row 400 px wide at x = 100 (zones 100..148 and 452..500) that can scroll 300 px.
constexpr ScrollRowMetrics kRow{100, 400, 300, -100};
// Offsets run from 0 at the start down to minus the scrollable width, here -300 at the end.
constexpr ScrollRowMetrics kAtStart{100, 400, 300, 0};
constexpr ScrollRowMetrics kAtEnd{100, 400, 300, -300};
// 80 px wide: the zones (100..148 and 132..180) overlap.
constexpr ScrollRowMetrics kNarrow{100, 80, 300, -100};

TEST(DragAutoScrollTest, StepsGrowWithDepthIntoAZone) {
    // The step is 6.5 * (depth / 48)^2 + 1.5, so it runs from 1.5 px at a zone's inner border to 8
    // px at the row's edge; 10 px inside the edge the depth is 38.
    const float ten_inside = 6.5f * (38.0f / 48.0f) * (38.0f / 48.0f) + 1.5f;  // about 5.57
    const std::vector<Move> moves = {
        {"right zone's inner border", kRow, 452, -101.5f},
        {"10 px inside the right edge", kRow, 490, -100 - ten_inside},
        {"right edge", kRow, 500, -108},
        {"beyond the right edge", kRow, 900, -108},
        {"left zone's inner border", kRow, 148, -98.5f},
        {"10 px inside the left edge", kRow, 110, -100 + ten_inside},
        {"beyond the left edge", kRow, -50, -92},
        {"middle", kRow, 300, std::nullopt},
        {"just inside the middle", kRow, 148.5f, std::nullopt},
        {"clamped at the end", ScrollRowMetrics{100, 400, 300, -297}, 500, -300},
        {"already at the end", kAtEnd, 500, std::nullopt},
        {"already at the start", kAtStart, 100, std::nullopt},
        {"tabs that fit", ScrollRowMetrics{100, 400, 0, 0}, 500, std::nullopt},
        {"tabs that fit, pointer left", ScrollRowMetrics{100, 400, 0, 0}, 90, std::nullopt},
        {"overlapping zones: the left wins", kNarrow, 140, -100 + (6.5f * (8.0f / 48) * (8.0f / 48) + 1.5f)},
        {"overlapping zones: past the left zone is the right", kNarrow, 170,
         -100 - (6.5f * (38.0f / 48) * (38.0f / 48) + 1.5f)},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        const std::optional<float> got = drag_auto_scroll_offset(move.row, move.x);
        // Must be fatal: the comparison below dereferences both optionals.
        ASSERT_EQ(got.has_value(), move.offset.has_value());
        if (got) {
            EXPECT_NEAR(*got, *move.offset, 1e-4);
        }
    }
    EXPECT_NEAR(ten_inside, 5.57f, 0.01f);
}

TEST(DragAutoScrollTest, RepeatedMovesReachTheEndAndStop) {
    ScrollRowMetrics row = kAtStart;
    int moves = 0;
    while (const std::optional<float> next = drag_auto_scroll_offset(row, 490)) {
        row.offset = *next;
        // Bounds the loop, so a scroll that never reports its end fails instead of hanging.
        ASSERT_LT(++moves, 100);
    }
    // Exact, because 53 steps reach about -295.4 and the last one is clamped to the end.
    EXPECT_EQ(row.offset, -300);
    EXPECT_EQ(moves, 54);  // ceil(300 / 5.57)
}

}  // namespace
}  // namespace quorvane::components::tab_bar
