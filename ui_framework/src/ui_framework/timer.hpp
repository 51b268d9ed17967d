#pragma once
// Timer::after(d): an awaitable that completes after `d` on the application's clock (the manual clock in the test
// application). A zero duration completes on the next turn of the run loop. A cancelled task's timer may still fire
// later; that firing does nothing.
//
// The application is not idle while a short timer (at most `kShortTimer`) is armed: such a wait is a step of work
// under way (a menu's dismissal, a tooltip's delay, a debounce) whose end changes what is shown. A longer wait (a
// periodic check, a reconnection's back-off) does not count, nor does a pacing timer (`Timer::pacing`).

#include <coroutine>

#include "ui_framework/clock.hpp"
#include "ui_framework/task.hpp"

namespace ui {

// Timers set for at most this long keep the application from being idle until they fire.
inline constexpr Duration kShortTimer = std::chrono::seconds(1);

class Timer {
public:
    static Timer after(Duration duration) { return Timer(duration, false); }
    // A timer that paces a loop lasting as long as its owner (a caret's blink, a redraw tick): idleness never waits
    // for it, since the loop never ends by itself; a step that changes what is shown asks for a frame, which counts.
    static Timer pacing(Duration duration) { return Timer(duration, true); }
    Duration duration() const { return duration_; }
    // Whether the application's idleness waits for this timer while it is armed.
    bool keeps_busy() const { return !pacing_ && duration_ <= kShortTimer; }

    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> handle) const {
        arm(detail::core_of(handle));
    }
    void await_resume() const noexcept {}

private:
    Timer(Duration duration, bool pacing)
        : duration_(duration < Duration::zero() ? Duration::zero() : duration), pacing_(pacing) {}
    void arm(detail::TaskCore& task) const;

    Duration duration_;
    bool pacing_;
};

}  // namespace ui
