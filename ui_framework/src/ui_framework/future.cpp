/*
 * Parks and wakes the task waiting on a future: mutex_ orders suspension against completion, so a
 * value set first prevents the suspend and a later one finds the stored waker.
 */
#include "ui_framework/future.hpp"

namespace ui::detail {

bool FutureCore::suspend_on(TaskCore& task) {
    std::lock_guard lock(mutex_);
    if (ready_) return false;
    if (broken_) {
        task.suspend(description_ + " whose promise was dropped (never completes)", WaitKind::Local);
        return true;
    }
    waker_ = task.suspend(description_,
                          policy_ == PendingPolicy::WaitForCompletion ? WaitKind::CrossThread : WaitKind::Local);
    return true;
}

bool FutureCore::is_ready() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

// The caller passes the lock it already holds; taking mutex_ again here would deadlock.
Waker FutureCore::complete(std::unique_lock<std::mutex>&) {
    ready_ = true;
    return std::exchange(waker_, Waker{});
}

void FutureCore::break_promise() {
    Waker waker;
    {
        std::lock_guard lock(mutex_);
        if (ready_ || broken_) return;
        broken_ = true;
        waker = std::exchange(waker_, Waker{});
    }
    // Runs unlocked, on the waker moved out above.
    waker.abandon(description_ + " whose promise was dropped (never completes)");
}

}  // namespace ui::detail
