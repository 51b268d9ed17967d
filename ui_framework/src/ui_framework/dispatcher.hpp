#pragma once
// The platform edge of the run loop: where runnables for the UI thread are queued, how timers are armed and what
// time it is. The Qt application and the test application each provide one; everything above is shared.

#include <cstddef>
#include <functional>
#include <memory>

#include "ui_framework/clock.hpp"

namespace ui {

using Runnable = std::move_only_function<void()>;

class Dispatcher {
public:
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    virtual ~Dispatcher();

    // Queues `runnable` to run on the UI thread, in posting order. Callable from any thread. After `close()` the
    // runnable is dropped (destroyed on the calling thread) without running.
    void post(Runnable runnable);

    // Runs `runnable` on the UI thread once `now()` has reached now() + delay. UI thread only.
    virtual void post_after(Duration delay, Runnable runnable) = 0;

    // The application's monotonic time.
    virtual Instant now() const = 0;

    // Asks the run loop to stop.
    virtual void quit() = 0;

    // True on the thread that created the dispatcher.
    bool on_ui_thread() const;

    // Runs every runnable queued before the call (not those they post). Returns how many ran. UI thread only.
    std::size_t run_posted();

    // Blocks until the queue is non-empty or `timeout` passes; true when something is queued.
    bool wait_for_posted(Duration timeout);

    // Stops accepting runnables and drops the queued ones. Cross-thread completions that arrive later are no-ops.
    void close();

    // True while runnables are queued and not yet run. Any thread.
    bool has_posted() const;

    // Counts one armed timer that the application's idleness waits for (see `Timer`): kept with the timer's
    // runnable, it counts from its making until it is released or destroyed. UI thread only.
    class TimerWatch {
    public:
        TimerWatch(TimerWatch&& other) noexcept;
        TimerWatch& operator=(TimerWatch&& other) noexcept;
        TimerWatch(const TimerWatch&) = delete;
        TimerWatch& operator=(const TimerWatch&) = delete;
        ~TimerWatch() { release(); }
        // Stops counting (the timer fired); idempotent.
        void release();

    private:
        friend class Dispatcher;
        explicit TimerWatch(std::shared_ptr<std::size_t> count);
        std::shared_ptr<std::size_t> count_;
    };
    TimerWatch watch_timer();
    // How many watched timers are armed and have not fired.
    std::size_t watched_timers() const { return *watched_timers_; }

protected:
    Dispatcher();
    // Called with the queue lock held when the queue goes from empty to non-empty.
    virtual void wake() {}
    // Called by close() on the UI thread: drop armed timers.
    virtual void on_close() {}

private:
    struct Queue;  // kept out of the header: <thread> and <condition_variable> cost every includer seconds
    std::unique_ptr<Queue> queue_;
    // Shared with the watches, which may outlive the dispatcher in a runnable dropped after it.
    std::shared_ptr<std::size_t> watched_timers_ = std::make_shared<std::size_t>(0);
};

}  // namespace ui
