// What components rely on around a window: weak window handles, deferred work, next-frame callbacks, window-scoped
// observers, keyed transitions, duplicate ids, state type errors, minimise notifications, redraws on entity reads
// and the client-side decoration flags.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// open() draws the first frame itself, so a test that calls it starts with frame_count() at 1 and
// the root builder already run once. Members are destroyed in reverse order, so the window goes
// before the platform and the application it was built on.
class WindowServicesTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::ensure_gui_application(); }

    // The size is overwritten with 300 x 200 whatever the caller passes; the other options go
    // through untouched. Opening again in one test replaces the window, and surface() then means
    // the new one.
    Window& open(Window::RootBuilder root, WindowOptions options = {}) {
        options.bounds.size = {300, 200};
        window_ = std::make_unique<Window>(app(), platform_, platform_.open_window(options), options, std::move(root));
        window_->draw(app());
        return *window_;
    }
    App& app() { return test_.app(); }
    TestWindow& surface() { return *platform_.last_window(); }

    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
};

// A callback registered while a frame runs its callbacks waits for the frame after. The first draw
// logs "first" and registers the inner callback, which leaves the window dirty; the second draw
// logs "second" and leaves nothing pending.
TEST_F(WindowServicesTest, NextFrameCallbacksChainOneFrameApart) {
    std::vector<std::string> log;
    open([](Window&, App&) { return AnyElement(div()); });
    window_->on_next_frame([&](Window& w, App&) {
        log.push_back("first");
        w.on_next_frame([&](Window&, App&) { log.push_back("second"); });
    });
    EXPECT_TRUE(window_->is_dirty()) << "a next-frame callback asks for the frame";
    EXPECT_TRUE(log.empty());
    window_->draw_if_dirty(app());
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(window_->draw_if_dirty(app()));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(window_->is_dirty());
}

struct Counter {
    int value = 0;
};

// The subscription has to stay in a variable for as long as the observer should hear anything. The
// second half repeats the deferral, the handle call and the notification after the close, so the
// counters must stay where the first half left them.
TEST_F(WindowServicesTest, HandlesDeferredWorkAndObserversStopAtTheWindowsClose) {
    open([](Window&, App&) { return AnyElement(div()); });
    WindowHandle handle = window_->handle();
    Entity<Counter> counter = app().make_entity<Counter>(Counter{});
    int observed = 0;
    Subscription observing = window_->observe(counter, app(), [&](Entity<Counter>, Window&, App&) { ++observed; });
    int deferred = 0;
    // Deferred work waits for the enclosing update to end: the count is still 0 inside the lambda
    // and 1 as soon as update() returns.
    app().update([&](App& a) {
        window_->defer(a, [&](Window&, App&) { ++deferred; });
        EXPECT_EQ(deferred, 0) << "after the current update";
    });
    EXPECT_EQ(deferred, 1);
    counter.update(app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
    EXPECT_EQ(observed, 1);
    // One frame only, the one open() drew: neither the deferred work nor the notification draws by
    // itself. The handle wraps the callback's result in an optional because the window may be
    // gone.
    EXPECT_EQ(handle.update(app(), [](Window& w, App&) { return w.frame_count(); }), std::optional<std::uint64_t>(1));

    // The coroutine is given the weak handle, not a window reference, so it has to ask at each use
    // whether the window is there. With a callback that returns nothing, the result of update()
    // still tells whether it ran.
    auto task = window_->spawn(
        app(), [](WindowHandle h, App& a) -> Task<bool> { co_return h.update(a, [](Window&, App&) {}); });
    EXPECT_TRUE(test_.block_on(std::move(task)));

    // The work is queued while the window is still open and comes due when the update ends, by
    // which time the window is closed. This order is what makes the check below meaningful.
    app().update([&](App& a) {
        window_->defer(a, [&](Window&, App&) { ++deferred; });
        window_->close_window();
    });
    EXPECT_FALSE(handle.is_open());
    EXPECT_EQ(deferred, 1) << "deferred work of a closed window does nothing";
    EXPECT_FALSE(handle.update(app(), [](Window&, App&) {}));
    counter.update(app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
    EXPECT_EQ(observed, 1) << "window-scoped observers end with the window";
}

// The five draws trace a 100 ms linear run: 0 at the start, 0.5 after 50 ms, 0.5 again in the
// frame where the goal turns to 0, 0.25 after half of the new 100 ms, and 0 once 110 ms have
// passed, clamped at the goal. Restarting from the old start value would make the shown value
// jump.
TEST_F(WindowServicesTest, TransitionsRestartFromTheShownValueOnANewGoal) {
    float goal = 1;
    std::vector<float> shown;
    open([&](Window& w, App&) {
        shown.push_back(w.use_transition("fade", 0, goal, std::chrono::milliseconds(100), linear));
        return AnyElement(div());
    });
    test_.advance_clock(std::chrono::milliseconds(50));
    window_->draw(app());
    goal = 0;  // turned back halfway: from 0.5 towards 0
    window_->draw(app());
    test_.advance_clock(std::chrono::milliseconds(50));
    window_->draw(app());
    test_.advance_clock(std::chrono::milliseconds(60));
    window_->draw(app());
    EXPECT_EQ(shown, (std::vector<float>{0, 0.5f, 0.5f, 0.25f, 0}));
    EXPECT_FALSE(window_->is_dirty()) << "a settled transition asks for no frames";
}

// Three elements share "row", which makes two collisions but a single entry in the list.
TEST_F(WindowServicesTest, DuplicateIdsAreReportedOncePerFrame) {
    open([](Window&, App&) {
        return AnyElement(div()
                              .child(div().id("row"))
                              .child(div().id("row"))
                              .child(div().id("row"))
                              .child(div().id("other"))
                              .child(div().id(ElementId("row", 2))));
    });
    ASSERT_EQ(window_->duplicate_element_ids().size(), 1u);
    EXPECT_EQ(window_->duplicate_element_ids().front().to_string(), "row");
}

// EXPECT_DEATH runs the statement in a child process and matches the message against its error
// output, so this process goes on. Each callback returns a pair of the call's result and the state
// to store; the first call stores an int under "slot", and the second asks for a string there
// within the same frame.
TEST_F(WindowServicesTest, StateOfAnotherTypeUnderOneIdIsRefusedLoudly) {
    EXPECT_DEATH(open([](Window& w, App&) {
                     w.with_element_state<int>("slot", [](std::optional<int>) { return std::pair{0, 1}; });
                     w.with_element_state<std::string>("slot", [](std::optional<std::string>) {
                         return std::pair{0, std::string("x")};
                     });
                     return AnyElement(div());
                 }),
                 "requested under \"slot\", which holds state of type int");
}

// Reading an entity inside the root builder is enough to tie it to the window; no observer is
// registered here. An entity that the builder never reads leaves the window clean when it
// notifies.
TEST_F(WindowServicesTest, EntitiesReadWhileDrawingRedrawTheWindow) {
    Entity<Counter> read_by_render = app().make_entity<Counter>(Counter{});
    Entity<Counter> unrelated = app().make_entity<Counter>(Counter{});
    std::optional<Entity<Counter>> keyed;
    open([&](Window& w, App& a) {
        keyed = w.use_keyed_state<Counter>("keyed", a, [](App&) { return Counter{}; });
        return AnyElement(div().w(px(static_cast<float>(read_by_render.read().value))));
    });
    unrelated.update(app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
    EXPECT_FALSE(window_->is_dirty());
    read_by_render.update(app(), [](Counter& c, Context<Counter>& cx) {
        c.value = 5;
        cx.notify();
    });
    EXPECT_TRUE(window_->is_dirty());
    // Drawing clears the dirty flag, so the check that follows can only be answered by the keyed
    // entity's notification.
    window_->draw(app());
    keyed->update(app(), [](Counter&, Context<Counter>& cx) { cx.notify(); });
    EXPECT_TRUE(window_->is_dirty()) << "keyed state entities redraw their window too";
}

// Both directions count as a change: minimize() is the first, and the surface reporting the window
// restored is the second. The four flags in WindowDecorations are the tiled sides, all set while
// the window is maximised.
TEST_F(WindowServicesTest, MinimisingAndDecorationsReachTheWindow) {
    WindowOptions options;
    options.client_side_decorations = true;
    open([](Window&, App&) { return AnyElement(div()); }, options);
    int changes = 0;
    Subscription minimized = window_->observe_minimized([&](Window&, App&) { ++changes; });
    window_->minimize();
    EXPECT_TRUE(window_->is_minimized());
    surface().set_minimized(false);
    EXPECT_EQ(changes, 2);

    EXPECT_EQ(window_->window_decorations(), (WindowDecorations{true, {false, false, false, false}}));
    window_->toggle_maximized();
    EXPECT_EQ(window_->window_decorations(), (WindowDecorations{true, {true, true, true, true}}))
        << "a maximised window is tiled on every side";
    // Draw first, so that the dirty flag checked after the inset changes comes from the inset and
    // not from the maximise.
    window_->draw(app());
    window_->set_client_inset(10);
    EXPECT_TRUE(window_->is_dirty());
    EXPECT_EQ(window_->client_inset(), Edges<float>::all(10));
}

TEST_F(WindowServicesTest, AnApplicationFrameOwnsTheResizeEdges) {
    for (bool app_edges : {false, true}) {
        WindowOptions options;
        options.client_side_decorations = true;
        options.app_resize_edges = app_edges;
        open([](Window&, App&) { return AnyElement(div().size_full()); }, options);
        // The point is one unit from the left edge, halfway down the 200-high window. Without
        // app_resize_edges the press becomes one request to the system; with it the window sends
        // none. Each pass opens a new window, so the requests counted belong to that pass.
        surface().simulate_click({1, 100});
        EXPECT_EQ(surface().system_requests().size(), app_edges ? 0u : 1u) << "app edges " << app_edges;
    }
}

}  // namespace
}  // namespace ui
