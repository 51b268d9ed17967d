// The toast layer on the test platform with the manual clock: the auto-dismiss timer paused by hover, the limit of
// live toasts, replacement by id, zero and held durations, and the stack drawn at its corner.

#include "ui_primitives/toast/toast_layer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "../support/animated_window.hpp"
#include "ui_framework/elements/div.hpp"

namespace ui_primitives::toast {
namespace {

using namespace std::chrono_literals;

// Drives a toast layer in an 800 x 600 window and checks it from two sides: the entries the layer
// holds and the quads the window's scene contains. SetUp creates the layer and opens a window with
// the container; make builds a toast whose render stores its handles in the fixture, and push
// hands it to the window and draws. A test then advances the clock, moves the pointer or uses a
// stored handle, and reads the result through state, exiting, drawn or only. A handle can be
// looked up only after its toast has been rendered, which is why push runs the frames itself.
class ToastLayerTest : public ::testing::Test, protected testing::AnimatedWindowHarness {
public:
    void SetUp() override {
        layer = init_toasts(app());
        // The container sits in a zero-size item of a row partway down, beside a box: the stack is placed in
        // window coordinates whatever room the container has.
        open(
            [](ui::Window&, ui::App&) {
                return ui::AnyElement(ui::div()
                                          .size_full()
                                          .flex_col()
                                          .padding(ui::px(24))
                                          .child(ui::div().h(ui::px(300)))
                                          .child(ui::div()
                                                     .flex_row()
                                                     .items_center()
                                                     .child(ui::div().w(ui::px(40)).h(ui::px(30)))
                                                     .child(ToastContainer())));
            },
            {800, 600});
    }
    // A 200 x 40 toast filled with `fill`; its render records the dismiss handle under `name`.
    Toast make(const std::string& name, ui::Hsla fill = ui::rgb(0x445566)) {
        // The render runs after make has returned, so name and fill are captured by value. It also
        // writes into the fixture through this, which has to outlive the toast.
        return Toast::create([this, name, fill](const ToastRenderContext& cx, ui::Window&, ui::App&) {
            // A toast is rendered again on later frames, so the entry is overwritten; a toast that
            // reuses a name takes over its entry.
            handles.insert_or_assign(name, cx.dismiss_handle);
            focus_handles.insert_or_assign(name, cx.focus_handle);
            return ui::AnyElement(ui::div().w(ui::px(200)).h(ui::px(40)).bg(fill));
        });
    }
    void push(Toast toast) {
        WindowToastExt::push_toast(*window_, std::move(toast), app());
        frames();
    }
    const ToastLayer& state() { return layer.read(app()); }
    // One flag per entry, oldest first. A toast stays in the list while it exits, so the size
    // counts the leaving ones as well as the live ones.
    std::vector<bool> exiting() {
        std::vector<bool> out;
        for (const ToastEntry& e : state().entries) out.push_back(e.exiting);
        return out;
    }
    // Finds quads by their colour alone, so a test that tells toasts apart must give them
    // different fills. Quads at zero opacity don't count as drawn.
    std::vector<ui::Bounds> drawn(ui::Hsla fill) {
        std::vector<ui::Bounds> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == fill && q->opacity > 0) {
                out.push_back(q->bounds);
            }
        }
        return out;
    }

    // The one drawn quad of `fill` (with its opacity), failing the test when there is none or more.
    std::pair<ui::Point<float>, float> only(ui::Hsla fill) {
        std::vector<std::pair<ui::Point<float>, float>> found;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == fill && q->opacity > 0) {
                found.emplace_back(q->bounds.origin, q->opacity);
            }
        }
        // An EXPECT, because a fatal ASSERT can't be used in a function that returns a value. The
        // test goes on, so the empty case needs its own result below instead of front() on an
        // empty vector.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::pair<ui::Point<float>, float>{} : found.front();
    }

    ui::Entity<ToastLayer> layer;
    // Entries outlive their toasts, so a test can still use the handle of a toast that has been
    // replaced.
    std::map<std::string, ToastDismissHandle> handles;
    std::map<std::string, ui::FocusHandle> focus_handles;
};

// Timeline: 1 s of the 5 s runs, 2 s pass under the pointer without counting, and the remaining 4
// s end at 7 s.
TEST_F(ToastLayerTest, HoverPausesTheTimerForTheTimeLeft) {
    push(make("t"));
    advance(1s);
    // The centre of the box, which spans 584..784 by 544..584. The second that has passed is
    // longer than the 220 ms entrance, so the toast has reached its place.
    move({684, 564});  // over the settled toast, whose box ends 16 px from the bottom-right corner
    ASSERT_TRUE(state().entries.at(0).hovered);
    EXPECT_FALSE(state().entries.at(0).timer_started_at) << "paused";
    advance(2s);
    move({100, 100});
    EXPECT_EQ(state().entries.at(0).remaining, 4s) << "the 4 s left at the pause";
    advance(3999ms);
    EXPECT_EQ(exiting(), std::vector<bool>{false}) << "6.999 s after the push";
    advance(1ms);
    EXPECT_EQ(exiting(), std::vector<bool>{true}) << "dismissed 7 s after the push";
    // One millisecond short of the 180 ms exit, so the entry must still be there; the next step
    // crosses the limit.
    advance(179ms);
    EXPECT_EQ(state().entries.size(), 1u);
    advance(1ms);
    EXPECT_TRUE(state().entries.empty()) << "removed 180 ms after the dismissal";
}

TEST_F(ToastLayerTest, KeepsTheNewestLiveToastsWithinTheLimit) {
    struct Case {
        std::size_t max_visible;
        int pushes;
        // Flags expected right after the last push, while the pruned toasts are still listed. A
        // leaving toast no longer counts towards the limit: with 3 and 5, the fourth push retires
        // t0 and the fifth retires only t1.
        std::vector<bool> exiting;
    };
    const Case cases[] = {
        {3, 3, {false, false, false}},
        {3, 4, {true, false, false, false}},
        {3, 5, {true, true, false, false, false}},
        {0, 2, {true, false}},  // 0 counts as 1
    };
    for (const Case& c : cases) {
        // The cases share one layer. Entries left from the case before would count towards the
        // limit and show up in the flags.
        layer.update(app(), [&](ToastLayer& l) {
            l.entries.clear();
            l.timers.clear();
            l.reflow_tasks.clear();
            l.max_visible = c.max_visible;
        });
        for (int i = 0; i < c.pushes; ++i) push(make("t" + std::to_string(i)));
        EXPECT_EQ(exiting(), c.exiting) << c.max_visible << " / " << c.pushes;
        // Long enough for the exits and far below the 5 s duration, so only the pruned toasts go:
        // 3 remain of 5 in the third case and 1 of 2 in the last.
        advance(180ms);
        const auto live = static_cast<std::size_t>(std::count(c.exiting.begin(), c.exiting.end(), false));
        EXPECT_EQ(state().entries.size(), live) << "the pruned ones are removed after their exit";
    }
}

TEST_F(ToastLayerTest, ASameIdPushReplacesTheShownToastAtOnce) {
    Toast first = make("first");
    first.id = "sync";
    push(std::move(first));
    const std::uint64_t old_instance = state().entries.at(0).instance_id;
    // Copied before the second push, to be used after its instance is gone.
    const ToastDismissHandle old_handle = handles.at("first");
    advance(2s);
    Toast second = make("second");
    second.id = "sync";
    push(std::move(second));
    ASSERT_EQ(state().entries.size(), 1u) << "no exit for the replaced toast";
    EXPECT_NE(state().entries[0].instance_id, old_instance);
    old_handle.dismiss(*window_, app());
    EXPECT_EQ(exiting(), std::vector<bool>{false}) << "an old handle names the old instance only";
    // Now 6 s after the first push. The first toast's timer would have run out 3 s after the
    // second push, so this also shows that it doesn't dismiss the replacement.
    advance(4s);
    EXPECT_EQ(exiting(), std::vector<bool>{false}) << "the new toast runs its full 5 s";
    advance(1s);
    EXPECT_EQ(exiting(), std::vector<bool>{true});
    WindowToastExt::dismiss_toast(*window_, "sync", app());  // already leaving: nothing changes
    advance(180ms);
    EXPECT_TRUE(state().entries.empty());
}

TEST_F(ToastLayerTest, ZeroDurationLeavesAtOnceAndAHeldToastStays) {
    Toast zero = make("zero");
    zero.duration = 0s;
    push(std::move(zero));
    EXPECT_EQ(exiting(), std::vector<bool>{true}) << "exiting in the push that added it";
    advance(180ms);
    EXPECT_TRUE(state().entries.empty());

    Toast held = make("held");
    held.auto_dismiss = false;
    push(std::move(held));
    // Twelve times the 5 s after which the other toasts leave.
    advance(60s);
    EXPECT_EQ(exiting(), std::vector<bool>{false});
    // An unknown id must not touch the toasts that are shown.
    WindowToastExt::dismiss_toast(*window_, "nothing of that name", app());
    EXPECT_EQ(exiting(), std::vector<bool>{false});
    handles.at("held").dismiss(*window_, app());
    EXPECT_EQ(exiting(), std::vector<bool>{true});
}

// With a 16 px margin, x is 800 - 16 - 200 = 584 and the lowest y is 600 - 16 - 40 = 544. The
// older toast stands one height and a 12 px gap higher, at 544 - 52 = 492.
TEST_F(ToastLayerTest, StacksTheToastsInTheBottomRightCornerNewestLowest) {
    const ui::Hsla a = ui::rgb(0x882222), b = ui::rgb(0x228822);
    push(make("a", a));
    push(make("b", b));
    // Past the 220 ms entrance, so the boxes are compared at rest.
    advance(300ms);
    EXPECT_EQ(drawn(a), (std::vector<ui::Bounds>{{{584, 492}, {200, 40}}}));
    EXPECT_EQ(drawn(b), (std::vector<ui::Bounds>{{{584, 544}, {200, 40}}}));
    handles.at("b").dismiss(*window_, app());
    frames();
    advance(300ms);
    EXPECT_EQ(drawn(a), (std::vector<ui::Bounds>{{{584, 544}, {200, 40}}})) << "moved down into the gap";
    EXPECT_TRUE(drawn(b).empty());
}

TEST_F(ToastLayerTest, StandsInTheLayersCornerAndEntersFromItsEdge) {
    struct Case {
        ToastCorner corner;
        ui::Point<float> place;
        // Toasts come in from the nearer horizontal edge, 18 px outside their place: from -2 down
        // to 16 at the top, from 562 up to 544 at the bottom.
        float enters_from;  // y of the first frame
    };
    const Case cases[] = {
        {ToastCorner::TopLeft, {16, 16}, 16 - 18},
        {ToastCorner::TopRight, {584, 16}, 16 - 18},
        {ToastCorner::BottomLeft, {16, 544}, 544 + 18},
        {ToastCorner::BottomRight, {584, 544}, 544 + 18},
    };
    const ui::Hsla fill = ui::rgb(0x335577);
    for (const Case& c : cases) {
        // Set before the push, since the first frame is already checked against the new corner.
        layer.update(app(), [&](ToastLayer& l) { l.corner = c.corner; });
        Toast t = make("t", fill);
        // Without the shared id the earlier toasts would still be live with the same fill, and
        // only() would find more than one quad.
        t.id = "corner";  // each case replaces the toast of the case before
        push(std::move(t));
        EXPECT_EQ(only(fill).first, (ui::Point<float>{c.place.x, c.enters_from})) << static_cast<int>(c.corner);
        advance(220ms);
        EXPECT_EQ(only(fill).first, c.place) << static_cast<int>(c.corner);
    }
}

TEST_F(ToastLayerTest, AToastThatKeepsItsPlaceDoesNotSlide) {
    // In a top corner a new toast goes below the others, which stay where they are.
    layer.update(app(), [](ToastLayer& l) { l.corner = ToastCorner::TopLeft; });
    const ui::Hsla a = ui::rgb(0x882222);
    push(make("a", a));
    // Lets the entrance of a finish, so that a movement seen later could only come from the push
    // of b.
    advance(300ms);
    push(make("b"));
    EXPECT_EQ(*state().entries.at(0).reflow_phase, ReflowPhase::Idle);
    EXPECT_TRUE(state().reflow_tasks.empty()) << "no settle task";
    // Checked with no time passed since the push: a slide would show here as an offset.
    EXPECT_EQ(only(a), (std::pair<ui::Point<float>, float>{{16, 16}, 1.0f}));
}

TEST_F(ToastLayerTest, EntersLeavesAndMakesRoomWithTheirAnimations) {
    const ui::Hsla a = ui::rgb(0x882222), b = ui::rgb(0x228822);
    // 1 - 0.5^5 = 0.96875: the easing is steep at the start, so half the time covers almost the
    // whole way.
    const float half = 1 - std::pow(0.5f, 5.0f);  // eased progress half-way through an animation
    push(make("a", a));
    auto [entering, entering_opacity] = only(a);
    EXPECT_EQ(entering, (ui::Point<float>{584, 562})) << "starts 18 px below its place";
    EXPECT_FLOAT_EQ(entering_opacity, 0.25f);
    // Half of the 220 ms entrance. The expected y is 544 + 18 * 0.03125 = 544.5625 and the opacity
    // 0.25 + 0.75 * 0.96875 = 0.9766.
    advance(110ms);
    auto [rising, rising_opacity] = only(a);
    EXPECT_NEAR(rising.y, 544 + 18 * (1 - half), 1e-3);
    EXPECT_NEAR(rising_opacity, 0.25f + 0.75f * half, 1e-3);
    advance(110ms);
    EXPECT_EQ(only(a), (std::pair<ui::Point<float>, float>{{584, 544}, 1.0f}));

    push(make("b", b));
    advance(300ms);
    handles.at("b").dismiss(*window_, app());
    frames();
    // Half of the 180 ms that both the exit and the reflow take. b should be at 544 + 12 * 0.96875
    // = 555.625 with opacity 0.03125, and a at 492 + 52 * 0.96875 = 542.375, where 52 is one toast
    // height plus the gap.
    advance(90ms);
    auto [leaving, leaving_opacity] = only(b);
    EXPECT_NEAR(leaving.y, 544 + 12 * half, 1e-3) << "the exit copy moves towards the bottom edge";
    EXPECT_NEAR(leaving_opacity, 1 - half, 1e-3);
    auto [moving, moving_opacity] = only(a);
    EXPECT_NEAR(moving.y, 492 + 52 * half, 1e-3) << "the reflow copy slides from the old place to the new";
    EXPECT_FLOAT_EQ(moving_opacity, 1);
    advance(90ms);
    EXPECT_EQ(only(a), (std::pair<ui::Point<float>, float>{{584, 544}, 1.0f})) << "back in the stack, settled";
    EXPECT_TRUE(drawn(b).empty());
}

// Focus and hover overlap here: the timer has to stay stopped until both have ended, and the
// second must not change the time saved by the first.
TEST_F(ToastLayerTest, FocusInsideAToastPausesItsTimerLikeHover) {
    push(make("t"));
    advance(1s);
    window_->focus(focus_handles.at("t"));
    window_->refresh();
    frames();
    ASSERT_TRUE(state().entries.at(0).focused);
    // The pointer arrives while the timer is already paused, so the 4 s left must not be worked
    // out again.
    move({684, 564});  // hovered as well
    advance(2s);
    window_->blur();
    window_->refresh();
    frames();
    EXPECT_FALSE(state().entries.at(0).focused);
    EXPECT_FALSE(state().entries.at(0).timer_started_at) << "still hovered: still paused";
    // More than the 4 s left, so a timer restarted by the blur would have dismissed the toast.
    advance(10s);
    EXPECT_EQ(exiting(), std::vector<bool>{false});
    // Ends the last reason for the pause, and the countdown resumes. The 12 s spent paused cost
    // the toast nothing.
    move({100, 100});
    EXPECT_EQ(state().entries.at(0).remaining, 4s) << "the time left at the first pause";
    advance(4s);
    EXPECT_EQ(exiting(), std::vector<bool>{true});
}

TEST_F(ToastLayerTest, PushingWithoutALayerDoesNothing) {
    // Removes only the global handle. The fixture still holds the layer entity, so state() can
    // show that the push didn't reach it.
    app().remove_global<ToastLayerHandle>();
    WindowToastExt::push_toast(*window_, make("lost"), app());
    frames();
    EXPECT_TRUE(state().entries.empty());
}

}  // namespace
}  // namespace ui_primitives::toast
