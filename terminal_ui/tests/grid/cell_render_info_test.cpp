// Paint damage from the engine's damaged spans.

#include "terminal_ui/grid/cell_render_info.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace terminal_ui::grid {
namespace {

TEST(PaintDamageTest, SpansAreFilteredSortedAndJoinedPerRow) {
    using Kind = TerminalGridPaintDamage::Kind;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::vector<DamageSpan> spans;
        std::size_t rows;
        Kind kind;
        std::vector<DamageSpan> merged;
    };
    const std::vector<Case> cases = {
        {{{2, 5, 7}, {2, 8, 9}}, 5, Kind::Spans, {{2, 5, 9}}},             // adjacent
        {{{2, 5, 7}, {2, 9, 9}}, 5, Kind::Spans, {{2, 5, 7}, {2, 9, 9}}},  // one column apart
        {{{2, 8, 9}, {2, 1, 3}, {2, 2, 8}}, 5, Kind::Spans, {{2, 1, 9}}},  // unsorted, overlapping
        {{{3, 0, 4}, {1, 6, 6}, {3, 5, 5}}, 5, Kind::Spans, {{1, 6, 6}, {3, 0, 5}}},
        {{{4, 0, 0}, {5, 0, 0}, {9, 1, 2}}, 5, Kind::Spans, {{4, 0, 0}}},  // rows at or beyond the count drop
        {{{2, 3, 4}, {3, 5, 6}}, 5, Kind::Spans, {{2, 3, 4}, {3, 5, 6}}},  // rows never join
        {{{1, 0, max}, {1, 5, max}}, 5, Kind::Spans, {{1, 0, max}}},       // the largest column does not wrap
        {{{5, 0, 1}}, 5, Kind::None, {}},
        {{}, 5, Kind::None, {}},
    };
    for (const Case& c : cases) {
        const auto damage = paint_damage_from_spans(c.spans, c.rows);
        ASSERT_EQ(damage.kind, c.kind);
        if (c.kind != Kind::Spans) {
            EXPECT_FALSE(damage.spans);
            continue;
        }
        ASSERT_TRUE(damage.spans);
        EXPECT_EQ(*damage.spans, c.merged);
    }
}

}  // namespace
}  // namespace terminal_ui::grid
