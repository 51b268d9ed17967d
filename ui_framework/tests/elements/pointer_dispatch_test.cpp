// Pointer dispatch on small element trees: capture then bubble, stop_propagation, occlusion, releases outside,
// pointer capture, window-wide listeners, and drag and drop with a preview view.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Sends simulated mouse events to a window's test surface and checks which listeners in a small
// element tree run, and in what order. Each test opens a window with a root builder whose
// listeners write into locals or members captured by reference, so those must outlive the frames
// that use them. The helpers send one event and then redraw if the window became dirty, so the
// next event meets hitboxes that match the latest state. Later tests go on to state that spans
// frames: pointer capture, listeners set on the window, and a drag with its typed payload.
class PointerTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void press(Point<float> p, MouseButton button = MouseButton::left) {
        surface().simulate_input(MouseDownEvent{button, p, {}, 1});
        // A listener or a hover change may have dirtied the window; without this draw the next
        // event would be tested against the old frame.
        window_->draw_if_dirty(app());
    }
    void release(Point<float> p, MouseButton button = MouseButton::left) {
        surface().simulate_input(MouseUpEvent{button, p, {}, 1});
        window_->draw_if_dirty(app());
    }
    // The event carries exactly the button given here and nothing is inferred from an earlier
    // press, so a test that drags must pass the held button on each move.
    void move(Point<float> p, std::optional<MouseButton> held = std::nullopt) {
        surface().simulate_input(MouseMoveEvent{p, held, {}});
        window_->draw_if_dirty(app());
    }
};

// Three nested boxes, outer to inner; each records its capture and bubble mouse-downs and may stop either phase.
struct Nested {
    std::vector<std::string> log;
    // Compared with a whole log entry, so one value stops one phase of one box. A value that
    // equals no entry lets the event run its full course.
    std::string stop_at;  // "capture:B", "bubble:C", ...

    // Wraps an already built inner box, so nested calls build the tree from the inside out. The
    // listeners keep a pointer to this struct, which therefore must stay alive and in place while
    // the window can still dispatch to them; the name is copied into each.
    Div box(const std::string& name, Div inner) {
        return std::move(inner)
            .capture_any_mouse_down(
                [this, name](const MouseDownEvent&, Window& w, App&) { record("capture:" + name, w); })
            .on_mouse_down(MouseButton::left,
                           [this, name](const MouseDownEvent&, Window& w, App&) { record("bubble:" + name, w); });
    }
    void record(const std::string& what, Window& w) {
        // Logged before the stop, so the listener that stops the event is itself the last entry.
        log.push_back(what);
        if (what == stop_at) {
            w.stop_propagation();
        }
    }
};

TEST_F(PointerTest, CaptureRunsRootFirstAndBubbleInnermostFirstUntilStopped) {
    struct Case {
        std::string stop_at;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"", {"capture:A", "capture:B", "capture:C", "bubble:C", "bubble:B", "bubble:A"}},
        {"capture:A", {"capture:A"}},
        {"capture:C", {"capture:A", "capture:B", "capture:C"}},
        {"bubble:C", {"capture:A", "capture:B", "capture:C", "bubble:C"}},
        {"bubble:B", {"capture:A", "capture:B", "capture:C", "bubble:C", "bubble:B"}},
    };
    for (const Case& c : cases) {
        // A fresh log and a fresh tree for each case; the tree is opened again because its
        // listeners point into this very object.
        Nested nested;
        nested.stop_at = c.stop_at;
        open([&](Window&, App&) {
            return AnyElement(nested.box(
                "A", div().size_full().child(nested.box(
                         "B", div().w(px(200)).h(px(200)).child(nested.box("C", div().w(px(100)).h(px(100))))))));
        });
        // All three boxes start at the top left corner, so (50, 50) lies in C (100 px), B (200 px)
        // and A (the whole window).
        press({50, 50});
        EXPECT_EQ(nested.log, c.want) << "stop at " << c.stop_at;
        nested.log.clear();
        press({150, 150});  // over A and B only
        std::vector<std::string> outside_c;
        // With C out of reach its entries drop out and the rest keep their order: the full list
        // becomes capture:A, capture:B, bubble:B, bubble:A.
        for (const auto& w : c.want) {
            if (w.find(":C") == std::string::npos) {
                outside_c.push_back(w);
            }
        }
        // Cases that stop at C are left out, since the filtered list would be wrong for them. For
        // "capture:C" it ends after capture:B, but beside C nothing stops the event and the bubble
        // entries follow.
        if (c.stop_at.find(":C") == std::string::npos) {
            EXPECT_EQ(nested.log, outside_c) << "stop at " << c.stop_at << ", pressed beside C";
        }
    }
}

TEST_F(PointerTest, OccludingElementsHideWhatIsBeneath) {
    std::vector<std::string> log;
    // Read by the root builder through a reference, so a change shows only once the tree is built
    // again.
    bool occlude = true;
    open([&](Window&, App&) {
        // Added as the last child, the overlay lies above the panel and covers the top left
        // quarter of its 200 px square.
        Div overlay = div().absolute().top(px(0)).left(px(0)).w(px(100)).h(px(100)).on_mouse_down(
            MouseButton::left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("overlay"); });
        if (occlude) {
            overlay.occlude();
        }
        return AnyElement(
            div()
                .size_full()
                .relative()
                .on_mouse_down(MouseButton::left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("page"); })
                .child(div().w(px(200)).h(px(200)).on_mouse_down(
                    MouseButton::left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("panel"); }))
                .child(std::move(overlay)));
    });
    press({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"overlay"}));
    log.clear();
    press({150, 150});
    EXPECT_EQ(log, (std::vector<std::string>{"panel", "page"})) << "beside the overlay nothing is hidden";
    occlude = false;
    // An unconditional draw, because changing a local variable does not tell the window that
    // anything is dirty.
    window_->draw(app());
    log.clear();
    press({50, 50});
    // The panel is the overlay's sibling, not its ancestor, and still hears the press: without
    // occlusion the event passes through everything beneath the pointer, topmost first.
    EXPECT_EQ(log, (std::vector<std::string>{"overlay", "panel", "page"}));
}

TEST_F(PointerTest, ReleasesOverAndOutsideReachTheirListeners) {
    std::vector<std::string> log;
    open([&](Window&, App&) {
        return AnyElement(div().size_full().child(
            div()
                .w(px(100))
                .h(px(100))
                .on_mouse_up(MouseButton::left, [&](const MouseUpEvent&, Window&, App&) { log.push_back("up"); })
                .on_mouse_up_out(MouseButton::left,
                                 [&](const MouseUpEvent&, Window&, App&) { log.push_back("up-out"); })
                .on_mouse_up_out(MouseButton::right,
                                 [&](const MouseUpEvent&, Window&, App&) { log.push_back("right-up-out"); })));
    });
    // No press comes before any of these releases, so neither kind of listener depends on one. The
    // middle button has no listener and adds nothing to the log.
    release({50, 50});
    release({250, 50});
    release({250, 50}, MouseButton::right);
    release({50, 50}, MouseButton::middle);
    EXPECT_EQ(log, (std::vector<std::string>{"up", "up-out", "right-up-out"}));
}

TEST_F(PointerTest, PointerCaptureKeepsTheElementHoveredUntilRelease) {
    // Only the number of entries matters; each call adds one.
    std::vector<bool> hovered_at_moves;
    open([&](Window&, App&) {
        return AnyElement(div().size_full().child(
            div()
                .id("thumb")
                .w(px(50))
                .h(px(50))
                .on_mouse_down(MouseButton::left,
                               [](const MouseDownEvent&, Window& w, App&) {
                                   // The element's own hitbox is the innermost hovered one.
                                   w.capture_pointer(w.hovered_hitboxes().front());
                               })
                .on_mouse_move([&](const MouseMoveEvent&, Window&, App&) { hovered_at_moves.push_back(true); })));
    });
    // Lands inside the 50 px thumb, whose listener takes the capture. The later moves are all far
    // outside it.
    press({10, 10});
    move({300, 200}, MouseButton::left);
    window_->draw(app());  // a new frame: the capture follows the element's new hitbox
    move({310, 210}, MouseButton::left);
    EXPECT_EQ(hovered_at_moves.size(), 2u) << "moves far outside still reach the capturing element";
    release({310, 210});
    // Moves with no button held to a point outside the thumb. Were the capture still in force, the
    // count would rise to three.
    move({320, 220});
    EXPECT_EQ(hovered_at_moves.size(), 2u) << "the release ends the capture";
    EXPECT_FALSE(window_->has_pointer_capture());
}

TEST_F(PointerTest, WindowWideListenersHearEveryPointerEventOfTheirFrame) {
    std::vector<std::string> log;
    // The listeners are registered on the window while the tree is being built, so every build has
    // to register them again.
    open([&](Window& w, App&) {
        w.on_mouse_event<MouseUpEvent>([&](const MouseUpEvent& e, DispatchPhase phase, Window&, App&) {
            // The listener is told the phase it is called in; logging in one phase only gives a
            // single entry per event.
            if (phase == DispatchPhase::bubble) {
                log.push_back("up " + std::to_string(static_cast<int>(e.position.x)));
            }
        });
        w.on_mouse_event<MouseExitEvent>([&](const MouseExitEvent&, DispatchPhase phase, Window&, App&) {
            if (phase == DispatchPhase::bubble) {
                log.push_back("exit");
            }
        });
        return AnyElement(div().size_full());
    });
    release({10, 10});
    release({390, 290});
    surface().simulate_input(MouseExitEvent{{390, 290}});
    EXPECT_EQ(log, (std::vector<std::string>{"up 10", "up 390", "exit"}));
}

// The drag's payload. Its C++ type is what pairs the source with drag_over, on_drop and
// on_drag_move on the target.
struct Card {
    int number = 0;
};

// The view drawn during the drag, created by the callback given to on_drag. It is smaller than the
// source so that pixels just beside it can be probed.
struct CardPreview {
    int number = 0;
    AnyElement render(Window&, Context<CardPreview>&) { return div().w(px(30)).h(px(20)).bg(rgb(0x00ff00)); }
};

TEST_F(PointerTest, DragAndDropCarriesThePayloadAndDrawsThePreview) {
    std::vector<int> dropped;
    std::vector<float> drag_moves;
    int clicks = 0;
    int strings_dropped = 0;
    StyleRefinement highlighted;
    highlighted.background = Background::color(rgb(0x0000ff));
    // In the row the source spans x 0 to 100, then comes the 100 px gap, and the target spans 200
    // to 300; both end at y = 100.
    open([&](Window&, App&) {
        return AnyElement(
            div()
                .size_full()
                .flex_row()
                .items_start()
                .gap(px(100))
                .child(
                    div()
                        .id("source")
                        .w(px(100))
                        .h(px(100))
                        .bg(rgb(0xff0000))
                        .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; })
                        .on_drag(Card{7}, [](Point<float>, Window&,
                                             App& a) { return AnyView(a.make_entity<CardPreview>(CardPreview{7})); }))
                .child(div()
                           .id("target")
                           .w(px(100))
                           .h(px(100))
                           .bg(rgb(0xffffff))
                           .drag_over<Card>(highlighted)
                           .on_drop<Card>([&](const Card& c, Window&, App&) { dropped.push_back(c.number); })
                           .on_drop<std::string>([&](const std::string&, Window&, App&) { ++strings_dropped; })
                           .on_drag_move<Card>([&](const DragMoveEvent<Card>& e, Window&, App&) {
                               // Pointer position relative to the target's left edge: at x = 250
                               // this is 250 - 200 = 50.
                               drag_moves.push_back(e.position.x - e.bounds.left());
                           })));
    });
    press({50, 50});
    move({51, 51}, MouseButton::left);
    EXPECT_FALSE(window_->has_active_drag()) << "one pixel is not a drag yet";
    // Ten pixels from the press, far enough to turn it into a drag.
    move({60, 50}, MouseButton::left);
    ASSERT_TRUE(window_->has_active_drag());
    // The payload is looked up by type: the stored type gives a pointer and any other gives null.
    ASSERT_NE(window_->active_drag_payload().get<Card>(), nullptr);
    EXPECT_EQ(window_->active_drag_payload().get<std::string>(), nullptr);
    move({250, 50}, MouseButton::left);
    QImage image = surface().render();
    // Grabbed at (50, 50) of the source: the preview's corner sits at (200, 0), over the highlighted target.
    EXPECT_EQ(ui::testing::pixel(image, 210, 10), 0x00ff00ffu) << "the preview follows the pointer";
    // The preview spans x 200 to 230, so 240 is just past its right edge and shows the target's
    // highlight.
    EXPECT_EQ(ui::testing::pixel(image, 240, 10), 0x0000ffffu) << "and is only as large as it lays out";
    EXPECT_EQ(ui::testing::pixel(image, 280, 80), 0x0000ffffu) << "the target shows its drag-over style";
    release({250, 50});
    EXPECT_EQ(dropped, (std::vector<int>{7}));
    EXPECT_EQ(strings_dropped, 0) << "a drop target for another type ignores the drag";
    EXPECT_EQ(clicks, 0) << "a drag is not a click";
    EXPECT_FALSE(window_->has_active_drag());
    EXPECT_EQ(drag_moves, (std::vector<float>{50})) << "the move that started the drag came before it";
    // The release helper has redrawn, and with the drag gone the target is back to its own white.
    EXPECT_EQ(ui::testing::pixel(surface().render(), 280, 80), 0xffffffffu);

    // Dropping beside every target drops nothing.
    press({50, 50});
    // Far enough to start a drag, but at y = 250, below both boxes.
    move({80, 250}, MouseButton::left);
    release({80, 250});
    EXPECT_EQ(dropped.size(), 1u);
    // No move in between, so no drag starts. The count was still zero after two drags, which makes
    // this the first click.
    press({50, 50});
    release({50, 50});
    EXPECT_EQ(clicks, 1) << "a press without a drag still clicks";
}

}  // namespace
}  // namespace ui
