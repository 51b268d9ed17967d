#include "ui_framework/timer.hpp"

#include <fmt/format.h>

#include "ui_framework/executor.hpp"

namespace ui {

void Timer::arm(detail::TaskCore& task) const {
    auto& executor = task.executor();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(duration_).count();
    auto waker = task.suspend(fmt::format("a timer of {} ms", millis), detail::WaitKind::Local);
    Dispatcher& dispatcher = executor.dispatcher();
    if (!keeps_busy()) {
        dispatcher.post_after(duration_, [waker = std::move(waker)] { waker.wake(); });
        return;
    }
    // The watch ends as the timer fires: the step it wakes is queued by then, and the queue counts as busy itself.
    dispatcher.post_after(duration_, [waker = std::move(waker), watch = dispatcher.watch_timer()]() mutable {
        watch.release();
        waker.wake();
    });
}

}  // namespace ui
