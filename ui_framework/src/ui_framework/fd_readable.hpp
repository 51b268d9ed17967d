#pragma once
// Waiting in a task for a file descriptor to become readable, without a timer that looks again:
//
//     while (!queue_has_value()) co_await ui::fd_readable(queue_wake_fd);
//
// Queues filled by native threads (an SSH session, a completion sidecar) hand out an eventfd that polls readable
// while they hold something; a task awaits it here and resumes on the UI thread once it does. One watcher thread,
// shared by the whole process, polls every descriptor awaited at the moment. A task dropped while it waits takes its
// registration with it, so a descriptor closed afterwards is never reported. Readiness is level-triggered: the
// awaiting side drains (or clears) what made the descriptor readable before it waits again.
//
// For the test application a wait on a descriptor counts as parked, like a channel receive: a descriptor may stay
// quiet for good. A test that feeds the queue from its own thread runs the loop again until the effect shows.

#include <coroutine>
#include <cstdint>

#include "ui_framework/task.hpp"

namespace ui {

namespace detail {

// Registers `waker` to be woken once `fd` polls readable (or invalid); returns the registration's id.
std::uint64_t watch_readable(int fd, Waker waker);
// Forgets a registration that has not fired; nothing when it has.
void unwatch_readable(std::uint64_t id);
// True when `fd` polls readable (or invalid) right now.
bool poll_readable_now(int fd);

}  // namespace detail

class FdReadable {
public:
    explicit FdReadable(int fd) : fd_(fd) {}
    FdReadable(const FdReadable&) = delete;
    FdReadable& operator=(const FdReadable&) = delete;
    ~FdReadable() {
        if (registration_ != 0) detail::unwatch_readable(registration_);
    }

    bool await_ready() const { return detail::poll_readable_now(fd_); }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> handle) {
        registration_ = detail::watch_readable(
            fd_, detail::core_of(handle).suspend("descriptor readable", detail::WaitKind::Local));
    }
    void await_resume() { registration_ = 0; }

private:
    int fd_;
    std::uint64_t registration_ = 0;
};

inline FdReadable fd_readable(int fd) { return FdReadable(fd); }

}  // namespace ui
