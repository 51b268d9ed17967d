/*
 * Checks that the arithmetic of ui::Instant stops at zero instead of going negative, and that the
 * clock of a TestApp stands still until the test advances it.
 */
#include "ui_framework/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ui_framework/test_app.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ClockTest, DifferencesSaturateAtZero) {
    // Builds an instant a given number of seconds after the clock's origin, so the cases can use
    // small readable times.
    const auto at = [](std::chrono::seconds s) { return ui::Instant::from_nanoseconds(ui::Duration(s).count()); };
    struct Case {
        ui::Instant later;
        ui::Instant earlier;
        ui::Duration expected;
    };
    const Case cases[] = {
        {at(10s), at(4s), 6s},
        {at(4s), at(10s), 0s},  // an instant "in the future" gives zero, never a negative duration
        {at(7s), at(7s), 0s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.later - c.earlier, c.expected);
        EXPECT_EQ(c.later.saturating_duration_since(c.earlier), c.expected);
    }
    // 3 s minus 5 s would lie 2 s before the origin, so the result is the default instant.
    EXPECT_EQ(at(3s) - ui::Duration(5s), ui::Instant()) << "subtracting stops at the clock's origin";
    EXPECT_EQ(at(3s) + ui::Duration(2s), at(5s));
    EXPECT_LT(at(1s), at(2s));
}

TEST(ClockTest, TheTestClockMovesOnlyWhenAdvanced) {
    ui::TestApp test;
    const ui::Instant start = test.app().now();
    EXPECT_EQ(test.app().now(), start);
    test.advance_clock(90s);
    EXPECT_EQ(test.app().now() - start, ui::Duration(90s));
    // The operands are swapped on purpose: minus 90 s is clamped to zero.
    EXPECT_EQ(start - test.app().now(), ui::Duration::zero());
}

}  // namespace
