// The overlay scrollbar on the test platform with the manual clock: it fades in, hides a second after the last
// activity, reverses a fade-out from the same opacity, stays while hovered, keeps a drag's grab offset, centres the
// thumb on a track press; the gutter, the kept scroll handle, the list's metrics and the edge fades.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace ui_primitives::vertical_scrollbar {
namespace {

using namespace std::chrono_literals;

constexpr float kBaseAlpha = 46.0f / 255.0f;
// The box is 200 x 250 at the window's top left; its strip is the right 12 px.
constexpr ui::Point<float> kInStrip{194, 125};
constexpr ui::Point<float> kInContent{50, 125};

class ScrollbarWindowTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // A 250 px high scroll container of 1000 px of content (or `content` px), with the scrollbar.
    void show(float content = 1000, VerticalScrollbarStyle style = {}) {
        content_ = content;
        open([this, style](ui::Window& w, ui::App& a) {
            return ui::AnyElement(ui::div().size_full().items_start().child(overflow_y_scrollbar_stateful(
                ui::div().w(ui::px(200)).h(ui::px(250)).child(ui::div().id("content").w_full().h(ui::px(content_))),
                "list", style, w, a)));
        });
    }
    void draw() {
        for (int i = 0; i < 3 && window_->draw_if_dirty(app()); ++i) {
        }
    }
    void advance(ui::Duration d) {
        test_.advance_clock(d);
        draw();
    }
    // The painted thumb, if any: a white quad 8 px wide.
    std::optional<ui::Quad> thumb() {
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p);
                q && q->bounds.size.width == 8 && q->background.solid.l == 1 && q->background.solid.s == 0) {
                return *q;
            }
        }
        return std::nullopt;
    }
    float thumb_alpha() {
        auto t = thumb();
        return t ? t->background.solid.a : 0.0f;
    }
    // Where the scrolled content's top is drawn (0 unscrolled).
    float content_top() { return window_->bounds_for_id("content").value_or(ui::Bounds{}).origin.y; }
    void press(ui::Point<float> at) {
        surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::left, at, {}, 1});
        draw();
    }
    void release(ui::Point<float> at) {
        surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, at, {}, 1});
        draw();
    }
    void move(ui::Point<float> at, std::optional<ui::MouseButton> held = std::nullopt) {
        surface().simulate_mouse_move(at, held);
        draw();
    }
    void wheel(float dy) {
        surface().simulate_scroll(kInContent, {0, dy});
        draw();
    }

    float content_ = 1000;
};

TEST_F(ScrollbarWindowTest, FadesInThenHidesASecondAfterTheLastActivity) {
    show();
    EXPECT_FALSE(thumb()) << "fully hidden at first";
    advance(25ms);
    EXPECT_NEAR(thumb_alpha(), kBaseAlpha * 0.5f, 1e-4) << "halfway through the 0.05 s fade-in";
    advance(25ms);
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha);
    advance(949ms);
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha) << "still shown just before the second is up";
    advance(1ms + 200ms);
    EXPECT_NEAR(thumb_alpha(), kBaseAlpha * 0.5f, 1e-4) << "halfway through the 0.4 s fade-out";
    advance(200ms);
    EXPECT_FALSE(thumb());
    EXPECT_FALSE(window_->is_dirty()) << "no frames while hidden";
    EXPECT_TRUE(test_.pending_tasks().empty()) << "the hide task ended";
}

TEST_F(ScrollbarWindowTest, AScrollDuringTheFadeOutReversesItFromTheSameOpacity) {
    show();
    advance(50ms);
    advance(950ms);  // a second after the first activity: the fade-out starts
    advance(100ms);  // a quarter of it: hidden by ease(0.25) = 0.125
    const float before = thumb_alpha();
    EXPECT_NEAR(before, kBaseAlpha * 0.875f, 1e-4);
    wheel(-40);
    EXPECT_NEAR(thumb_alpha(), before, 1e-4) << "no jump when the fade turns round";
    advance(12500us);  // the rest of the fade-in (from 0.75)
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha);
    advance(980ms);
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha) << "the scroll restarted the second";
    advance(420ms);
    EXPECT_FALSE(thumb());

    // From hidden, a scroll fades it in again.
    wheel(-40);
    advance(50ms);
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha);
}

TEST_F(ScrollbarWindowTest, HoverShowsItAndKeepsItShown) {
    show();
    advance(1500ms);
    EXPECT_FALSE(thumb());
    move(kInStrip);
    advance(50ms);
    EXPECT_FLOAT_EQ(thumb_alpha(), kBaseAlpha);
    advance(5s);
    EXPECT_TRUE(thumb()) << "never hides while the pointer is over the strip";
    move({194, 40});  // over the thumb (it is at the top)
    EXPECT_FLOAT_EQ(thumb_alpha(), 77.0f / 255.0f) << "the hover colour";
    // Leaving counts as no activity: the second since the pointer came in is long over, so the fade-out starts
    // at once.
    move(kInContent);
    advance(1ms);
    advance(200ms);
    EXPECT_NEAR(thumb_alpha(), kBaseAlpha * 0.5f, 1e-3);
    advance(200ms);
    EXPECT_FALSE(thumb());
}

TEST_F(ScrollbarWindowTest, ADragKeepsItsGrabOffsetAndATrackPressCentresTheThumb) {
    show();
    advance(50ms);
    const ui::Bounds start = thumb()->bounds;
    EXPECT_EQ(start, (ui::Bounds{{190, 2}, {8, 61.5f}}));
    const ui::Point<float> grab{194, start.origin.y + 10};
    press(grab);
    EXPECT_FLOAT_EQ(thumb_alpha(), 0.4f) << "the active colour while dragging";
    move({194, grab.y + 46.125f}, ui::MouseButton::left);  // a quarter of the travel
    EXPECT_FLOAT_EQ(content_top(), -187.5f);
    EXPECT_FLOAT_EQ(thumb()->bounds.origin.y, grab.y + 46.125f - 10) << "the pointer stays 10 px below the top";
    move({50, 9999}, ui::MouseButton::left);  // far outside the strip: still dragging, clamped
    EXPECT_FLOAT_EQ(content_top(), -750);
    release({50, 9999});
    advance(5s);
    EXPECT_FALSE(thumb()) << "after the drag the bar hides as usual";

    press({194, 125});  // on the track, below the thumb's middle
    EXPECT_FLOAT_EQ(thumb()->bounds.origin.y + thumb()->bounds.size.height / 2, 125);
    EXPECT_FLOAT_EQ(content_top(), -(750.0f * (125 - 2 - 30.75f) / 184.5f));
    release({194, 125});
}

// Content that grows while the thumb is held (a list measuring rows it had estimated) changes nothing until the
// drag ends: the thumb keeps its size and the pointer's place maps to the same position.
TEST_F(ScrollbarWindowTest, TheContentHeightIsFrozenWhileTheThumbIsDragged) {
    show();
    advance(50ms);
    const ui::Bounds start = thumb()->bounds;
    const ui::Point<float> grab{194, start.origin.y + 10};
    press(grab);
    content_ = 2000;
    window_->refresh();
    draw();
    EXPECT_FLOAT_EQ(thumb()->bounds.size.height, start.size.height) << "the thumb keeps its size";
    move({194, grab.y + 46.125f}, ui::MouseButton::left);  // a quarter of the travel of the height at the press
    EXPECT_FLOAT_EQ(content_top(), -187.5f);
    release({194, grab.y + 46.125f});
    window_->refresh();
    draw();
    EXPECT_LT(thumb()->bounds.size.height, start.size.height) << "after the drag the new height applies";
}

TEST_F(ScrollbarWindowTest, ThePositionLivesInTheBoxsElementStateAndNoGutterIsReserved) {
    show();
    wheel(-120);
    EXPECT_FLOAT_EQ(content_top(), -120);
    for (int i = 0; i < 3; ++i) {
        window_->refresh();
        draw();
    }
    EXPECT_FLOAT_EQ(content_top(), -120);
    EXPECT_EQ(window_->bounds_for_id("content")->size.width, 200) << "the content runs under the strip";
}

TEST_F(ScrollbarWindowTest, AGutterFollowsWhetherTheContainerOverflows) {
    ui::ScrollHandle handle;
    float content = 1000;
    std::optional<ui::Bounds> inner;
    open([&](ui::Window& w, ui::App& a) {
        return ui::AnyElement(
            ui::div().size_full().items_start().child(VerticalScrollbarExt::with_vertical_scrollbar_style_and_gutter(
                ui::div()
                    .id("gutter-box")
                    .w(ui::px(200))
                    .h(ui::px(250))
                    .overflow_y_scroll()
                    .track_scroll(handle)
                    .child(ui::div().id("inner").w_full().h(ui::px(content))),
                "gutter-box", handle, {}, w, a)));
    });
    draw();
    auto inner_width = [&] { return window_->bounds_for_id("inner")->size.width; };
    EXPECT_EQ(inner_width(), 188) << "12 px reserved while it overflows";
    content = 100;
    window_->refresh();
    draw();
    EXPECT_EQ(inner_width(), 200);
    content = 1000;
    window_->refresh();
    draw();
    EXPECT_EQ(inner_width(), 188);
}

TEST_F(ScrollbarWindowTest, AListReportsItsMetricsAndScrollsFromTheThumb) {
    ui::ListState state(10, ui::ListAlignment::top, 0);
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .w(ui::px(200))
                .h(ui::px(200))
                .child(list_with_vertical_scrollbar(
                    ui::list(state, [](std::size_t, ui::Window&,
                                       ui::App&) { return ui::AnyElement(ui::div().w_full().h(ui::px(40))); })
                        .h(ui::px(200)),
                    state, "rows-scrollbar", {})));
    });
    state.set_offset_from_scrollbar({0, -100});
    window_->refresh();
    draw();
    EXPECT_EQ(list_metrics(state), (VerticalScrollbarMetrics{400, 200, 100}));
    advance(50ms);
    ASSERT_TRUE(thumb());
    EXPECT_EQ(thumb()->bounds, (ui::Bounds{{190, 2 + 49}, {8, 98}})) << "half the content in view, scrolled half way";
    press({194, 190});  // the track near the bottom
    EXPECT_FLOAT_EQ(-state.scroll_px_offset_for_scrollbar().y, 200);
}

TEST_F(ScrollbarWindowTest, EdgeFadesFollowTheScrollPosition) {
    const ui::Hsla bg = ui::rgb(0x101010);
    VerticalScrollbarStyle style;
    style.edge_fade_color = bg;
    auto fades = [&] {
        std::vector<float> angles;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p);
                q && q->background.kind == ui::Background::Kind::linear_gradient) {
                EXPECT_EQ(q->background.stops[0].color, bg);
                EXPECT_EQ(q->background.stops[1].color, bg.with_alpha(0));
                EXPECT_EQ(q->background.stops[1].position, 0.65f);
                EXPECT_EQ(q->bounds.size.height, 24);
                angles.push_back(q->background.angle);
            }
        }
        return angles;
    };
    show(1000, style);
    EXPECT_EQ(fades(), std::vector<float>{0.0f}) << "at the top: only the bottom fade";
    wheel(-100);
    EXPECT_EQ(fades(), (std::vector<float>{180.0f, 0.0f}));
    wheel(-2000);
    EXPECT_EQ(fades(), std::vector<float>{180.0f}) << "at the end: only the top fade";

    show(1000, {});
    wheel(-100);
    EXPECT_TRUE(fades().empty()) << "no edge-fade colour, no fades";

    // Painted directly into short bounds: fades as high as the bounds.
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) { return 0; },
                                         [&](ui::Bounds b, int&, ui::Window& w, ui::App&) {
                                             paint_vertical_scroll_edge_fades(b, {400, 200, 100}, bg, w);
                                         })
                                  .w(ui::px(50))
                                  .h(ui::px(10)));
    });
    int short_fades = 0;
    for (const ui::Primitive& p : window_->scene().primitives()) {
        if (const auto* q = std::get_if<ui::Quad>(&p)) {
            EXPECT_EQ(q->bounds.size.height, 10);
            EXPECT_EQ(q->bounds.origin.y, 0);
            ++short_fades;
        }
    }
    EXPECT_EQ(short_fades, 2);
}

}  // namespace
}  // namespace ui_primitives::vertical_scrollbar
