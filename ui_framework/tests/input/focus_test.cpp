// Keyboard focus on the test platform: focus on press and prevent_default, the focus tree from track_focus
// nesting, tab order with indices and groups, focus and blur listeners, focus styles, and trap queries.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Base fixture for the focus tests. WindowHarness provides the window and its surface; a test
// calls open() with a render callback, then moves the focus by simulated input or directly through
// window_.
class FocusTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // Sends a full click and then redraws if it left the window dirty, so that the checks and the
    // next press work with an up-to-date frame.
    void press(Point<float> p) {
        surface().simulate_input(MouseDownEvent{MouseButton::left, p, {}, 1});
        surface().simulate_input(MouseUpEvent{MouseButton::left, p, {}, 1});
        window_->draw_if_dirty(app());
    }
    // The name of the focused handle among `named`, or "none".
    std::string focused_name(const std::vector<std::pair<std::string, FocusHandle>>& named) const {
        for (const auto& [name, handle] : named) {
            if (window_->is_focused(handle)) {
                return name;
            }
        }
        // "other" keeps focus on an unlisted handle apart from no focus at all, so a wrong target
        // shows up in the failure message.
        return window_->focused() ? "other" : "none";
    }
};

TEST_F(FocusTest, APressFocusesTheInnermostTrackingElementUnlessPrevented) {
    FocusHandle outer, inner;
    // The listeners capture these flags by reference and read them when a press arrives. The loop
    // can therefore change the behaviour for each case without opening the window again.
    bool prevent = false;
    bool stop = false;
    open([&](Window&, App&) {
        return AnyElement(
            div().size_full().child(div()
                                        .w(px(200))
                                        .h(px(200))
                                        .track_focus(outer)
                                        .capture_any_mouse_down([&](const MouseDownEvent&, Window& w, App&) {
                                            // A capture listener on the outer element sees the
                                            // press on its way in, before the inner element's own
                                            // listener. It can thus prevent the default for a
                                            // press that lands on the inner one.
                                            if (prevent) {
                                                w.prevent_default();
                                            }
                                        })
                                        .child(div().w(px(100)).h(px(100)).track_focus(inner).on_mouse_down(
                                            MouseButton::left, [&](const MouseDownEvent&, Window& w, App&) {
                                                if (stop) {
                                                    w.stop_propagation();
                                                }
                                            }))));
    });
    const std::vector<std::pair<std::string, FocusHandle>> named = {{"outer", outer}, {"inner", inner}};
    struct Case {
        Point<float> at;
        bool prevent;
        bool stop;
        std::string want;
    };
    // The cases share one window, so each starts from the focus the one before it left. The third
    // expects "outer" because the second put it there, and the last keeps "inner" from the fourth.
    // The outer box covers 200 by 200 and the inner one its top left 100 by 100: (50, 50) is in
    // both, (150, 150) only in the outer one and (300, 250) in neither.
    const Case cases[] = {
        {{50, 50}, false, false, "inner"},   {{150, 150}, false, false, "outer"},
        {{50, 50}, true, false, "outer"},     // prevented: the focus stays where it was
        {{50, 50}, false, true, "inner"},     // stopping propagation does not prevent the default
        {{300, 250}, false, false, "inner"},  // a press on nothing focusable leaves the focus alone
    };
    for (const Case& c : cases) {
        prevent = c.prevent;
        stop = c.stop;
        press(c.at);
        EXPECT_EQ(focused_name(named), c.want) << c.at.x << "," << c.at.y;
    }
    EXPECT_TRUE(window_->contains_focused(outer)) << "the outer element contains the focused inner one";
    EXPECT_FALSE(window_->is_focused(outer));
    // focus_contains compares two handles by their nesting in the tree, whichever of them has the
    // focus. contains_focused above asks about the handle that is focused now.
    EXPECT_TRUE(window_->focus_contains(outer, inner));
    EXPECT_FALSE(window_->focus_contains(inner, outer));
}

TEST_F(FocusTest, FocusingTheFocusedHandleIsFreeAndListenersFollowTheHandleItself) {
    FocusHandle outer, inner;
    std::vector<std::string> log;
    int renders = 0;
    open([&](Window&, App&) {
        ++renders;
        return AnyElement(div().size_full().track_focus(outer).child(div().w(px(100)).h(px(100)).track_focus(inner)));
    });
    // The array keeps the four subscriptions alive for the whole test. Its first entry is the
    // focus listener of `outer`, which is cleared by index further down.
    Subscription subs[] = {
        window_->on_focus(outer, [&](Window&, App&) { log.push_back("focus outer"); }),
        window_->on_blur(outer, [&](Window&, App&) { log.push_back("blur outer"); }),
        window_->on_focus(inner, [&](Window&, App&) { log.push_back("focus inner"); }),
        window_->on_blur(inner, [&](Window&, App&) { log.push_back("blur inner"); }),
    };
    app().update([&](App&) {
        window_->focus(outer);
        EXPECT_TRUE(log.empty()) << "listeners wait for the end of the update";
    });
    EXPECT_EQ(log, (std::vector<std::string>{"focus outer"}));
    window_->draw_if_dirty(app());
    // Taken after the redraw for the first focus change, so the count at the end covers only what
    // follows.
    const int before = renders;
    window_->focus(outer);
    EXPECT_FALSE(window_->is_dirty()) << "focusing the focused handle draws nothing";
    EXPECT_EQ(log.size(), 1u);
    window_->focus(inner);  // inside the outer element, yet the outer handle itself lost the focus
    EXPECT_EQ(log, (std::vector<std::string>{"focus outer", "blur outer", "focus inner"}));
    window_->blur();
    EXPECT_EQ(log.back(), "blur inner");
    EXPECT_FALSE(window_->focused());
    // Ends the focus listener of `outer` while the focus is nowhere. The next focus call does move
    // the focus, but the last log entry stays "blur inner".
    subs[0] = Subscription();
    window_->focus(outer);
    EXPECT_EQ(log.back(), "blur inner") << "a dropped subscription hears nothing";
    window_->draw_if_dirty(app());
    // Focus went to `inner`, was cleared and came back to `outer` with no draw in between. These
    // changes only mark the window dirty, so a single draw covers them all.
    EXPECT_EQ(renders, before + 1);
}

TEST_F(FocusTest, ListenersHearOnlyTheNetChangeOfAnUpdate) {
    // A press that first clears the focus and then, by its default action, focuses the field it landed on must not
    // tell the field it lost the focus: a text field drops its selection on blur.
    FocusHandle a, b;
    std::vector<std::string> log;
    open([&](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .child(div().w(px(10)).h(px(10)).track_focus(a))
                              .child(div().w(px(10)).h(px(10)).track_focus(b)));
    });
    Subscription subs[] = {
        window_->on_focus(a, [&](Window&, App&) { log.push_back("focus a"); }),
        window_->on_blur(a, [&](Window&, App&) { log.push_back("blur a"); }),
        window_->on_focus(b, [&](Window&, App&) { log.push_back("focus b"); }),
        window_->on_blur(b, [&](Window&, App&) { log.push_back("blur b"); }),
    };
    enum Step { to_a, to_b, blur };
    // One sequence of focus changes with the log it should leave. An empty `want` means the
    // listeners must stay silent.
    struct Case {
        const char* name;
        std::vector<Step> steps;  // within one update, starting with `a` focused
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"blurred and refocused", {blur, to_a}, {}},
        {"away and back", {to_b, to_a}, {}},
        {"away, blurred, away again", {to_b, blur, to_b}, {"blur a", "focus b"}},
        {"blurred, then elsewhere", {blur, to_b}, {"blur a", "focus b"}},
        {"elsewhere, then blurred", {to_b, blur}, {"blur a"}},
    };
    for (const Case& c : cases) {
        // Puts the focus on `a` whatever the previous case left behind. These two calls are
        // outside any update and notify at once, so the log is cleared after them and not before.
        window_->blur();
        window_->focus(a);
        log.clear();
        // Listeners are told of the difference between the focus at the start of the update and at
        // its end. With {to_b, blur, to_b} it starts on a and ends on b, giving "blur a" and
        // "focus b" once each. With {blur, to_a} both ends are a, and nothing is logged.
        app().update([&](App&) {
            for (Step step : c.steps) {
                if (step == blur) {
                    window_->blur();
                } else {
                    window_->focus(step == to_a ? a : b);
                }
            }
        });
        EXPECT_EQ(log, c.want) << c.name;
    }
    // A listener that moves the focus is heard in turn.
    Subscription onward = window_->on_focus(b, [&](Window& w, App&) { w.focus(a); });
    // The last case left nothing focused, so `a` is focused again to give the next step something
    // to blur.
    window_->focus(a);
    log.clear();
    // The move to b is reported first, as "blur a" and "focus b". The extra listener on b then
    // focuses a, and that is a new change with its own report, "blur b" and "focus a".
    window_->focus(b);
    EXPECT_EQ(log, (std::vector<std::string>{"blur a", "focus b", "blur b", "focus a"}));
    EXPECT_TRUE(window_->is_focused(a));
}

TEST_F(FocusTest, TabOrderFollowsIndicesAndGroupsAndWraps) {
    // Paint order: a, [group index 1: b (index 2), c (index 1)], d (index 1), e (not a tab stop), f (index -1).
    // Order: f (-1); a, e (0); then at index 1 in paint order: the group (c, b), then d. Tab skips e.
    std::map<std::string, FocusHandle> h;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        h[name] = FocusHandle();
        h[name].tab_stop(true);
    }
    h["e"].tab_stop(false);
    // These indices are compared only inside the group, whose own index of 1 places it among the
    // outer elements. That is why b, with index 2, still comes before d, with index 1.
    h["b"].tab_index(2);
    h["c"].tab_index(1);
    h["d"].tab_index(1);
    h["f"].tab_index(-1);
    open([&](Window&, App&) {
        auto box = [](const FocusHandle& handle) { return div().w(px(10)).h(px(10)).track_focus(handle); };
        return AnyElement(div()
                              .size_full()
                              .child(box(h["a"]))
                              .child(div().tab_group().tab_index(1).child(box(h["b"])).child(box(h["c"])))
                              .child(box(h["d"]))
                              .child(box(h["e"]))
                              .child(box(h["f"])));
    });
    // The list holds copies of the handles. A copy stands for the same focus target, so is_focused
    // works on it as on the original.
    std::vector<std::pair<std::string, FocusHandle>> named(h.begin(), h.end());
    std::vector<std::string> forward;
    // Nothing is focused at first, so the first step lands on f, the start of the order. There are
    // five tab stops, and the sixth step shows the wrap back to f.
    for (int i = 0; i < 6; ++i) {
        window_->focus_next();
        forward.push_back(focused_name(named));
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"f", "a", "c", "b", "d", "f"}));
    std::vector<std::string> backward;
    // The forward walk ended on f, the first stop. Going back wraps to d and then enters the group
    // from its end, b before c.
    for (int i = 0; i < 3; ++i) {
        window_->focus_prev();
        backward.push_back(focused_name(named));
    }
    EXPECT_EQ(backward, (std::vector<std::string>{"d", "b", "c"}));
    // e has index 0 and is painted after a, so it sits between a and the group. The next stop
    // after it is c, the first one in the group.
    window_->focus(h["e"]);  // not a tab stop, but Tab goes on from where it sits
    window_->focus_next();
    EXPECT_EQ(focused_name(named), "c");
    window_->blur();
    window_->focus_prev();
    EXPECT_EQ(focused_name(named), "d") << "from nothing, Shift-Tab goes to the last tab stop";
}

TEST_F(FocusTest, TrapQueriesWalkOnlyTheScopesTabStops) {
    FocusHandle trap, inside_a, inside_b, outside;
    // `trap` is left out because it only marks the scope. It is tracked in the tree but is not a
    // tab stop, so the queries do not return it.
    for (FocusHandle* handle : {&inside_a, &inside_b, &outside}) {
        handle->tab_stop(true);
    }
    open([&](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .child(div().w(px(10)).h(px(10)).track_focus(outside))
                              .child(div()
                                         .track_focus(trap)
                                         .child(div().w(px(10)).h(px(10)).track_focus(inside_a))
                                         .child(div().w(px(10)).h(px(10)).track_focus(inside_b))));
    });
    window_->focus(inside_b);
    EXPECT_EQ(window_->next_tab_stop_within(trap, true), inside_a) << "wraps inside the trap";
    // The flag picks the direction, true for forward. The query does not move the focus: had the
    // call above moved it to inside_a, going backward from there would wrap to inside_b.
    EXPECT_EQ(window_->next_tab_stop_within(trap, false), inside_a);
    window_->focus(outside);
    // The focus is outside the trap, so there is no position in it to continue from. Going forward
    // then gives its first tab stop and going backward its last.
    EXPECT_EQ(window_->next_tab_stop_within(trap, true), inside_a);
    EXPECT_EQ(window_->next_tab_stop_within(trap, false), inside_b);
    EXPECT_TRUE(window_->focus_contains(trap, inside_b));
    // After two queries on the trap the focus is still on `outside`, so callers have to focus the
    // returned handle themselves.
    EXPECT_FALSE(window_->contains_focused(trap));
    EXPECT_EQ(window_->next_tab_stop_within(outside, true), outside) << "a scope holding one tab stop: itself";
}

TEST_F(FocusTest, FocusStyleShowsWhileTheHandleItselfIsFocused) {
    FocusHandle box_handle, child_handle;
    // The ring changes only the background, from red to blue, so a single pixel is enough to tell
    // whether the focus style is applied.
    StyleRefinement ring;
    ring.background = Background::color(rgb(0x0000ff));
    open([&](Window&, App&) {
        return AnyElement(div().size_full().child(div()
                                                      .w(px(100))
                                                      .h(px(100))
                                                      .bg(rgb(0xff0000))
                                                      .track_focus(box_handle)
                                                      .focus(ring)
                                                      .child(div().w(px(10)).h(px(10)).track_focus(child_handle))));
    });
    // Redraws before sampling, since a focus change shows only in a new frame. The point (50, 50)
    // lies in the box but outside its 10 by 10 child, and the pixel value ends in the alpha byte,
    // so opaque red reads 0xff0000ff.
    auto colour = [&] {
        window_->draw_if_dirty(app());
        return ui::testing::pixel(surface().render(), 50, 50);
    };
    EXPECT_EQ(colour(), 0xff0000ffu);
    window_->focus(box_handle);
    EXPECT_EQ(colour(), 0x0000ffffu);
    window_->focus(child_handle);
    EXPECT_EQ(colour(), 0xff0000ffu) << "a focused descendant does not count";
}

TEST_F(FocusTest, AFocusedHandleWhoseLastCopyGoesLosesTheFocus) {
    // Held through a pointer so that the test can destroy its handle at a chosen moment while the
    // window and the render callback live on.
    auto handle = std::make_unique<FocusHandle>();
    open([&](Window&, App&) {
        Div root = div().size_full();
        // The callback runs again after the handle is gone, and this check keeps it from
        // dereferencing a null pointer. The second frame then has no element that tracks the
        // focus.
        if (handle) {
            root.track_focus(*handle);
        }
        return AnyElement(std::move(root));
    });
    window_->focus(*handle);
    EXPECT_TRUE(window_->focused());
    handle.reset();
    // Draws unconditionally, because resetting the pointer is a plain change in the test that does
    // not mark the window dirty through a notification. The focus is checked only once this frame
    // has been built without the handle.
    window_->draw(app());
    EXPECT_FALSE(window_->focused());
}

}  // namespace
}  // namespace ui
