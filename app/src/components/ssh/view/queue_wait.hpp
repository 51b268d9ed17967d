#pragma once
// Receiving from a queue that native threads fill (an SSH session's statuses) inside a UI task: the task waits on
// the queue's wake descriptor, so it sleeps until a value or the queue's end arrives, and never looks on a timer.

#include <optional>

#include "quorvane_core/ssh/queue.hpp"
#include "ui_framework/fd_readable.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::components::ssh::view {

// The next value, or none once every sender is gone and the queue is drained. `receiver` must outlive the wait
// (the awaiting task owns it).
template <typename T>
::ui::Task<std::optional<T>> next_from_queue(const quorvane_core::ssh::QueueReceiver<T>& receiver) {
    const int fd = receiver.wake_fd();
    for (;;) {
        // Cleared before looking, so a value sent after the look signals the descriptor again.
        receiver.clear_wake();
        if (auto value = receiver.try_recv()) {
            co_return value;
        }
        if (receiver.closed()) {
            co_return std::nullopt;
        }
        co_await ::ui::fd_readable(fd);
    }
}

}  // namespace quorvane::components::ssh::view
