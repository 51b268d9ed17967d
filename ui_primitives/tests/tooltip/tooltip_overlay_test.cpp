// The tooltip overlay driven by managed tooltips on the test platform with the manual clock: the pending, shown,
// fading and idle states, the 150 ms fade and slide, the removal 300 ms after a hide request, replacement without a
// delay, the press that removes it at once, a tooltip that follows its control and one whose control stops being
// drawn.

#include "ui_primitives/tooltip/tooltip_overlay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "../support/animated_window.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/tooltip/managed_tooltip.hpp"

namespace ui_primitives::tooltip {
namespace {

using namespace std::chrono_literals;

const ui::Hsla kTip = ui::rgb(0x224466);
constexpr ui::Duration kDelay = 700ms;

struct DrawnTip {
    ui::Bounds bounds;
    float opacity;
};

class TooltipOverlayTest : public ::testing::Test, protected testing::AnimatedWindowHarness {
public:
    // Two 40 x 20 buttons with tooltips (100 x 24 boxes) at (a_x, 200) and (300, 200) in an 800 x 600 window.
    void SetUp() override {
        overlay = init_overlay(app());
        open(
            [this](ui::Window&, ui::App&) {
                // The container in a zero-size item of a row: the tooltip keeps its own size and window place.
                ui::Div root = ui::div().size_full().child(ui::div()
                                                               .flex_row()
                                                               .items_center()
                                                               .child(ui::div().w(ui::px(30)).h(ui::px(30)))
                                                               .child(TooltipContainer()));
                if (show_a) root.child(tooltip_button("a", a_x, a_y));
                root.child(tooltip_button("b", 300, 200));
                return ui::AnyElement(std::move(root));
            },
            {800, 600});
    }
    ui::AnyElement tooltip_button(const char* name, float x, float y) {
        return ui::AnyElement(ManagedTooltipExt::managed_tooltip_with_delay(
            button::Button::keyed(name).absolute().left(ui::px(x)).top(ui::px(y)).w(ui::px(40)).h(ui::px(20)), kDelay,
            [](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().w(ui::px(100)).h(ui::px(24)).bg(kTip)); }));
    }
    void place_a(float x, float y) {
        a_x = x;
        a_y = y;
        window_->refresh();
        frames();
    }
    const TooltipOverlay& state() { return overlay.read(app()); }
    std::optional<DrawnTip> tip() {
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == kTip) {
                return DrawnTip{q->bounds, q->opacity};
            }
        }
        return std::nullopt;
    }
    // A tooltip shown over button b and settled.
    void show_on_b() {
        move({320, 210});
        advance(kDelay);
        advance(200ms);
        ASSERT_TRUE(state().current && !state().hiding);
    }

    ui::Entity<TooltipOverlay> overlay;
    bool show_a = true;
    float a_x = 100;
    float a_y = 200;
};

TEST_F(TooltipOverlayTest, WalksFromPendingToShownToFadingToIdle) {
    move({320, 210});
    EXPECT_FALSE(state().current) << "pending: nothing is current before the delay";
    EXPECT_TRUE(state().show_task.has_value());
    EXPECT_EQ(state().hover_count, 1u);
    advance(kDelay - 1ms);
    EXPECT_FALSE(tip()) << "still pending";

    advance(1ms);
    ASSERT_TRUE(state().current) << "shown once the delay has passed";
    EXPECT_FALSE(state().show_task.has_value());
    advance(30ms);
    // 30 of 150 ms: eased 1 - 0.8^5; above its anchor, the box glides down towards it from 4 px closer.
    const float eased = 1 - std::pow(0.8f, 5.0f);
    std::optional<DrawnTip> drawn = tip();
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->opacity, eased, 1e-3);
    EXPECT_NEAR(drawn->bounds.origin.x, 270, 1e-3);
    EXPECT_NEAR(drawn->bounds.origin.y, 168 + (1 - eased) * 4, 1e-3);
    advance(150ms);
    drawn = tip();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->bounds, (ui::Bounds{{270, 168}, {100, 24}}));
    EXPECT_FLOAT_EQ(drawn->opacity, 1);

    move({600, 500});
    EXPECT_TRUE(state().hiding) << "fading after the pointer left";
    EXPECT_TRUE(state().hide_task.has_value());
    EXPECT_EQ(state().hover_count, 0u);
    advance(30ms);
    drawn = tip();
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->opacity, 1 - eased, 1e-3) << "fading out";
    EXPECT_NEAR(drawn->bounds.origin.y, 168 + eased * 4, 1e-3) << "gliding back towards the anchor";
    advance(269ms);
    EXPECT_TRUE(state().current) << "still current (invisible) just before 300 ms";
    advance(1ms);
    EXPECT_FALSE(state().current) << "removed 300 ms after the hide request";
    EXPECT_FALSE(state().hiding);
    EXPECT_FALSE(tip());
}

TEST_F(TooltipOverlayTest, LeavingBeforeTheDelayCancelsTheShow) {
    move({320, 210});
    advance(300ms);
    move({600, 500});
    advance(kDelay);
    EXPECT_FALSE(state().current);
    EXPECT_FALSE(tip());
    EXPECT_EQ(state().hover_count, 0u);
    EXPECT_FALSE(state().tracked_anchor);
    EXPECT_FALSE(state().hide_task.has_value()) << "nothing was shown, so nothing fades";
}

TEST_F(TooltipOverlayTest, AShowWhileFadingReplacesAtOnceAndTheOldRemovalNeverActs) {
    show_on_b();
    move({600, 500});
    advance(200ms);
    ASSERT_TRUE(state().hiding);
    const std::uint64_t epoch = state().animation_epoch;
    move({120, 210});  // onto a: no delay while the old tooltip still counts as current
    EXPECT_FALSE(state().hiding);
    EXPECT_GT(state().animation_epoch, epoch) << "the fade-in starts again";
    ASSERT_TRUE(state().current);
    EXPECT_EQ(state().current->anchor, (ui::Bounds{{100, 200}, {40, 20}}));
    advance(200ms);  // past the first hide request's 300 ms
    std::optional<DrawnTip> drawn = tip();
    ASSERT_TRUE(drawn) << "the stale removal did nothing";
    EXPECT_EQ(drawn->bounds, (ui::Bounds{{70, 168}, {100, 24}}));
    EXPECT_FLOAT_EQ(drawn->opacity, 1);
}

TEST_F(TooltipOverlayTest, ALeftPressRemovesTheTooltipAtOnceAndOtherButtonsDoNot) {
    show_on_b();
    surface().simulate_click({320, 210}, ui::MouseButton::right);
    frames();
    EXPECT_TRUE(state().current && !state().hiding) << "a right press leaves it";
    surface().simulate_click({320, 210});
    frames();
    EXPECT_FALSE(state().current) << "a left press removes it, without a fade";
    EXPECT_FALSE(state().hiding);
    EXPECT_FALSE(tip());
    advance(kDelay);
    EXPECT_FALSE(state().current) << "no new tooltip until the pointer leaves and enters again";
    move({600, 500});
    EXPECT_EQ(state().hover_count, 0u) << "a leave after the removal keeps the count at 0";
    move({320, 210});
    advance(kDelay);
    EXPECT_TRUE(state().current);
}

TEST_F(TooltipOverlayTest, LeavingOneOfTwoOverlappingButtonsKeepsTheTooltip) {
    place_a(300, 190);  // a covers 190..210, b 200..220
    move({320, 205});
    EXPECT_EQ(state().hover_count, 2u);
    advance(kDelay);
    ASSERT_TRUE(state().current);
    move({320, 215});  // off a, still on b
    EXPECT_EQ(state().hover_count, 1u);
    EXPECT_FALSE(state().hiding);
    advance(400ms);
    EXPECT_TRUE(state().current && !state().hiding);
}

TEST_F(TooltipOverlayTest, TheTooltipFollowsItsControlUnderThePointer) {
    place_a(300, 100);
    move({320, 110});
    advance(kDelay);
    advance(200ms);
    ASSERT_TRUE(tip());
    place_a(310, 100);  // still under the pointer
    advance(200ms);
    EXPECT_TRUE(state().current && !state().hiding);
    EXPECT_EQ(state().current->anchor, (ui::Bounds{{310, 100}, {40, 20}}));
    std::optional<DrawnTip> drawn = tip();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->bounds.origin, (ui::Point<float>{280, 68}));
}

TEST_F(TooltipOverlayTest, AControlThatIsNoLongerDrawnLosesItsTooltip) {
    place_a(300, 100);
    move({320, 110});
    advance(kDelay);
    advance(200ms);
    for (int i = 0; i < 5; ++i) {
        window_->refresh();
        frames();
    }
    EXPECT_TRUE(state().current && !state().hiding) << "kept while the control is drawn under the pointer";
    show_a = false;  // no leave is ever reported
    window_->refresh();
    frames(4);
    EXPECT_TRUE(state().hiding) << "the liveness check started the fade";
    advance(300ms);
    EXPECT_FALSE(state().current);
}

TEST_F(TooltipOverlayTest, SlidesFromTheSideItWasPlacedOn) {
    // Near the top a 24 px tooltip does not fit above: it hangs below and glides up towards the control.
    place_a(300, 10);
    move({320, 20});
    advance(kDelay);
    advance(30ms);
    const float eased = 1 - std::pow(0.8f, 5.0f);
    std::optional<DrawnTip> drawn = tip();
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->bounds.origin.y, 38 - (1 - eased) * 4, 1e-3);
}

}  // namespace
}  // namespace ui_primitives::tooltip
