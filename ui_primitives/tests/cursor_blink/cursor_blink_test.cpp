// The caret blink loop on the manual clock: shown for one interval after the last edit, then hidden and shown in
// turn; an edit during a wait postpones the toggle; losing focus leaves the caret shown and ends the loop; a
// released widget ends it too.

#include "ui_primitives/cursor_blink/cursor_blink.hpp"

#include <gtest/gtest.h>

#include "ui_framework/test_app.hpp"
#include "ui_primitives/text_input_core/text_input_core.hpp"

namespace ui_primitives::cursor_blink {
namespace {

using text_input_core::TextInputCore;
using namespace std::chrono_literals;

struct Widget {
    TextInputCore core;
    int renders = 0;
};

class BlinkTest : public ::testing::Test {
protected:
    ui::TestApp test;
    ui::Entity<Widget> widget = test.app().make_entity<Widget>([](ui::Context<Widget>& cx) {
        return Widget{TextInputCore::create(ui::FocusHandle(), cx), 0};
    });
    ui::Subscription renders = test.app().observe(
        widget, [](ui::Entity<Widget> w, ui::App& app) { w.update(app, [](Widget& v) { ++v.renders; }); });

    void focus(bool focused) {
        widget.update(test.app(), [&](Widget& w, ui::Context<Widget>& cx) {
            w.core.focused = focused;
            w.core.pause_blink();
            ensure_cursor_blink_task(w, cx, [](Widget& v) -> TextInputCore& { return v.core; });
        });
        test.run_until_parked();
    }
    template <typename F>
    auto read(F f) {
        return widget.update(test.app(), [&](Widget& w) { return f(w); });
    }
    bool visible() {
        return read([](Widget& w) { return w.core.cursor_visible; });
    }
    bool running() {
        return read([](Widget& w) { return w.core.blink_task_running; });
    }
};

TEST_F(BlinkTest, ShowsForAnIntervalThenAlternates) {
    focus(true);
    EXPECT_TRUE(running());
    std::vector<bool> phases;
    for (int i = 0; i < 5; ++i) {
        test.advance_clock(250ms);
        phases.push_back(visible());
    }
    // 250 shown, 500 hidden, 750 hidden, 1000 shown, 1250 shown.
    EXPECT_EQ(phases, (std::vector<bool>{true, false, false, true, true}));
    EXPECT_EQ(test.pending_tasks().size(), 1u);
}

TEST_F(BlinkTest, AnEditDuringTheWaitPostponesTheToggle) {
    focus(true);
    test.advance_clock(400ms);
    read([](Widget& w) {
        w.core.pause_blink();  // a keystroke at 400 ms
        return 0;
    });
    test.advance_clock(500ms);  // 900 ms: the first deadline passed, the new one (900) is due now
    EXPECT_FALSE(visible());
    focus(true);  // focus again at 900 ms: shown, next toggle at 1400 ms
    test.advance_clock(499ms);
    EXPECT_TRUE(visible());
    test.advance_clock(1ms);
    EXPECT_FALSE(visible());
}

TEST_F(BlinkTest, LosingFocusLeavesTheCaretShownAndEndsTheLoop) {
    focus(true);
    test.advance_clock(500ms);
    ASSERT_FALSE(visible());
    read([](Widget& w) {
        w.core.focused = false;
        return 0;
    });
    const int renders_before = read([](Widget& w) { return w.renders; });
    test.advance_clock(500ms);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(running());
    EXPECT_GT(read([](Widget& w) { return w.renders; }), renders_before);
    EXPECT_TRUE(test.pending_tasks().empty());

    // Unfocused, asking for a loop starts none.
    focus(false);
    EXPECT_FALSE(running());
    EXPECT_TRUE(test.pending_tasks().empty());
}

TEST_F(BlinkTest, OneLoopPerWidgetAndNoneAfterItIsReleased) {
    focus(true);
    focus(true);
    EXPECT_EQ(test.pending_tasks().size(), 1u);
    renders = {};
    widget = test.app().make_entity<Widget>([](ui::Context<Widget>& cx) {
        return Widget{TextInputCore::create(ui::FocusHandle(), cx), 0};
    });
    test.advance_clock(600ms);
    EXPECT_TRUE(test.pending_tasks().empty());
}

}  // namespace
}  // namespace ui_primitives::cursor_blink
