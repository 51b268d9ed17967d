#pragma once
// A test window driven like the platform drives a real one, for components that animate and wait on timers:
// posted work and due timers run, then the frames the window asked for are drawn.

#include "test_support.hpp"
#include "ui_framework/clock.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui_primitives::testing {

class AnimatedWindowHarness : protected ui::testing::WindowHarness {
protected:
    // Runs what is due, then draws up to `n` frames the window asked for.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            test_.run_until_parked();
            surface().run_frame_request();
            window_->draw_if_dirty(app());
        }
    }
    // Moves the manual clock (timers fire on the way) and draws what follows.
    void advance(ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }
    void move(ui::Point<float> p) {
        surface().simulate_mouse_move(p);
        frames();
    }
};

}  // namespace ui_primitives::testing
