#pragma once
// Timer::after(d): an awaitable that completes after `d` on the application's clock (the manual clock in the test
// application). A zero duration completes on the next turn of the run loop. A cancelled task's timer may still fire
// later; that firing does nothing.

#include <coroutine>

#include "ui_framework/clock.hpp"
#include "ui_framework/task.hpp"

namespace ui {

class Timer {
public:
    static Timer after(Duration duration) { return Timer(duration); }
    Duration duration() const { return duration_; }

    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> handle) const {
        arm(detail::core_of(handle));
    }
    void await_resume() const noexcept {}

private:
    explicit Timer(Duration duration) : duration_(duration < Duration::zero() ? Duration::zero() : duration) {}
    void arm(detail::TaskCore& task) const;

    Duration duration_;
};

}  // namespace ui
